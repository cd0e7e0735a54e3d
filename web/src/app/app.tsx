// The main page's frame: header, navigation and the current view. A view is
// mounted the first time it is shown and kept mounted afterwards, so its
// load-time fetch runs once and its state survives switching away.

import { useEffect, useState } from 'preact/hooks';
import { VIEWS } from '../views';
import { Header } from './header';
import { BackendState } from './backend_state';
import { connection } from '../connection';
import { use_store } from '../store';
import { UpdateBanner } from '../views/update_banner';

function view_from_hash(): string {
  const id = window.location.hash.replace(/^#/, '');
  return VIEWS.some((v) => v.id === id) ? id : VIEWS[0].id;
}

export function App() {
  const [current, set_current] = useState(view_from_hash);
  const [mounted, set_mounted] = useState<Set<string>>(() => new Set([current]));
  const link = use_store(connection);
  const down = link === 'lost' || link === 'restarting';

  useEffect(() => {
    const on_hash = () => set_current(view_from_hash());
    window.addEventListener('hashchange', on_hash);
    return () => window.removeEventListener('hashchange', on_hash);
  }, []);

  useEffect(() => {
    set_mounted((m) => (m.has(current) ? m : new Set([...m, current])));
  }, [current]);

  return (
    <>
      <div class={down ? 'app app-down' : 'app'} inert={down}>
        <Header />
        <UpdateBanner />
        <nav class="app-nav" aria-label="Views">
          {VIEWS.map((v) => (
            <a
              key={v.id}
              id={'nav-' + v.id}
              href={'#' + v.id}
              class={v.id === current ? 'nav-tab nav-tab-current' : 'nav-tab'}
              aria-current={v.id === current ? 'page' : undefined}
            >
              {v.label}
            </a>
          ))}
        </nav>
        <main class="app-main">
          {VIEWS.filter((v) => mounted.has(v.id) || v.id === current).map((v) => (
            <section key={v.id} id={'view-' + v.id} class="view" hidden={v.id !== current}>
              <v.component />
            </section>
          ))}
        </main>
      </div>
      <BackendState />
    </>
  );
}
