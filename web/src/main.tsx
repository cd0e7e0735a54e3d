// Main page entry. Order matters: every front-end function is on `window`
// before the push stream opens, because opening it tells the back end the
// page has loaded.

import '@fontsource/orbitron/400.css';
import '@fontsource/orbitron/700.css';
import './styles/base.css';
import './styles/main.css';
import './styles/dialogs.css';

import { render } from 'preact';
import { call } from './api';
import { App } from './app/app';
import { connect, push_count } from './connection';
import { install_main_functions } from './main_functions';
import { install_fullscreen_key } from './app/fullscreen';
import { session } from './state';
import { install_min_size } from './window_min_size';

install_main_functions();
install_fullscreen_key();
install_min_size();
render(<App />, document.getElementById('app')!);
connect('main');

// Pushes made before the page loaded were dropped; ask for the session as it
// stands. A push that arrives first is newer, so it wins.
interface SessionStatus {
  name?: string | null;
  monitoring?: boolean;
  in_pu?: boolean;
  locationname?: string | null;
}
const pushes_before = push_count.get();
call<SessionStatus | null>('get_session_status')
  .then((st) => {
    if (!st || push_count.get() !== pushes_before) return;
    session.set({
      monitoring: st.in_pu === true,
      character: st.name || 'AWAITING SESSION...',
      location: st.locationname || 'OFFLINE',
    });
  })
  .catch(() => {
    // Not offered by this build: the header keeps its defaults until a push.
  });
