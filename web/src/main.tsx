// Main page entry. Order matters: every front-end function is on `window`
// before the push stream opens, because opening it tells the back end the
// page has loaded.

import '@fontsource/orbitron/400.css';
import '@fontsource/orbitron/700.css';
import './styles/base.css';
import './styles/main.css';
import './styles/dialogs.css';

import { render } from 'preact';
import { App } from './app/app';
import { connect } from './connection';
import { install_main_functions } from './main_functions';
import { install_fullscreen_key } from './app/fullscreen';
import { install_min_size } from './window_min_size';
import { sync_session } from './session_sync';

install_main_functions();
install_fullscreen_key();
install_min_size();
render(<App />, document.getElementById('app')!);
// Pushes made while no stream was open were dropped: each time one opens,
// the page asks for the session as it stands, then follows the pushes.
connect('main', () => void sync_session());
