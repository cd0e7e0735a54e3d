// The notice shown after a patch payload was applied at start-up. Built with
// plain DOM so it works whatever view is showing; styles in dialogs.css.

import { ApiError, call } from '../api';
import { cancel_restart, expect_restart } from '../connection';

export const RESTART_MODAL_ID = 'hoardex-patch-restart-modal';

function element<K extends keyof HTMLElementTagNameMap>(tag: K, props: Partial<HTMLElementTagNameMap[K]>, ...children: Node[]) {
  const node = document.createElement(tag);
  Object.assign(node, props);
  node.append(...children);
  return node;
}

export function show_patch_restart_dialog(): void {
  if (document.getElementById(RESTART_MODAL_ID)) return;

  const ok = element('button', { id: 'hoardex-patch-ok-btn', type: 'button', textContent: 'OK' });
  const modal = element(
    'div',
    { id: RESTART_MODAL_ID, className: 'modal-overlay' },
    element(
      'div',
      { className: 'modal-box' },
      element('div', { className: 'modal-header' }, element('h2', { textContent: 'HOARDEX UPDATED' })),
      element('p', { className: 'modal-message', textContent: 'Hoardex has been updated and will restart.' }),
      element('div', { className: 'modal-footer' }, ok),
    ),
  );
  modal.setAttribute('role', 'dialog');
  modal.setAttribute('aria-modal', 'true');
  ok.addEventListener('click', () => {
    modal.remove();
    expect_restart();
    call('eel_restart_app').catch((e: unknown) => {
      // A lost connection is the restart itself; an answer refusing it is not.
      if (e instanceof ApiError && e.status !== 0) cancel_restart();
    });
  });
  document.body.append(modal);
  ok.focus();
}
