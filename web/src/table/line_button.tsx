// A button on a table line (a row or a breakdown line). It takes the tab
// stop only on the current line, and its click does not reach the line,
// which would open or close it.

import type { ComponentChildren } from 'preact';
import type { LineContext } from './virtual_table';

export function LineButton(props: { class: string; ctx: LineContext; onClick: () => void; children: ComponentChildren }) {
  return (
    <button
      type="button"
      class={props.class}
      tabIndex={props.ctx.current ? 0 : -1}
      onClick={(ev) => {
        ev.stopPropagation();
        props.onClick();
      }}
    >
      {props.children}
    </button>
  );
}
