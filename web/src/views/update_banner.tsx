// The update banner: shown when the back end offers a newer release
// ("receiveUpdateInfo"). Download starts the installer download; its
// progress ("receiveDownloadProgress") and a failure ("receiveUpdateError")
// are shown here. A successful download ends the program, so nothing follows.

import { useState } from 'preact/hooks';
import { ApiError, call } from '../api';
import { update_state } from '../state';
import { use_store } from '../store';
import '../styles/update.css';

export function UpdateBanner() {
  const u = use_store(update_state);
  const [hidden_for, set_hidden_for] = useState<string | null>(null);
  if (!u.info || hidden_for === u.info.version) return null;
  const info = u.info;
  const running = u.progress !== null && u.error === null;

  const download = async () => {
    update_state.update((s) => ({ ...s, progress: 0, error: null }));
    try {
      await call('download_and_install_update', info.url, info.version);
    } catch (e) {
      const text = e instanceof ApiError || e instanceof Error ? e.message : String(e);
      update_state.update((s) => ({ ...s, error: text }));
    }
  };

  return (
    <div id="update-banner" class="update-banner" role="region" aria-label="Update available">
      <span class="update-text">
        Hoardex <strong id="update-version">{info.version}</strong> is available.
      </span>
      {running ? (
        <span class="update-progress">
          <progress id="update-progress" max={100} value={u.progress ?? 0} aria-label="Download progress" />
          <span id="update-progress-text">{u.progress === 100 ? 'Checking the installer…' : `${u.progress}%`}</span>
        </span>
      ) : (
        <button id="update-download" type="button" class="btn btn-primary" onClick={() => void download()}>
          Download
        </button>
      )}
      {u.error !== null && (
        <span id="update-error" class="update-error" role="alert">
          Update failed: {u.error}
        </span>
      )}
      {!running && (
        <button
          id="update-dismiss"
          type="button"
          class="btn update-dismiss"
          aria-label="Hide this notice"
          onClick={() => set_hidden_for(info.version)}
        >
          Later
        </button>
      )}
    </div>
  );
}
