// The toolbar over a searchable list (styled by itemdb.css, which its views
// load): the title, the search field, one filter whose first entry (value "")
// shows everything, the count of what is shown, and what the view adds last.
// Ids: ID-search and ID-count; the filter's id is its own.

import type { ComponentChildren } from 'preact';

export function ListToolbar(props: {
  id: string;
  title: string;
  search: string;
  onSearch: (text: string) => void;
  search_hint: string;
  search_label: string;
  filter_id: string;
  filter_label: string;
  filter: string;
  onFilter: (value: string) => void;
  filter_all: string;
  options: ComponentChildren;
  count: string;
  children?: ComponentChildren;
}) {
  return (
    <div class="idb-toolbar">
      <h2 class="idb-title">{props.title}</h2>
      <input
        id={props.id + '-search'}
        class="idb-search"
        type="search"
        placeholder={props.search_hint}
        aria-label={props.search_label}
        value={props.search}
        onInput={(e) => props.onSearch((e.target as HTMLInputElement).value)}
      />
      <select id={props.filter_id} class="idb-select" value={props.filter} aria-label={props.filter_label} onChange={(e) => props.onFilter((e.target as HTMLSelectElement).value)}>
        <option value="">{props.filter_all}</option>
        {props.options}
      </select>
      <span class="idb-count" id={props.id + '-count'}>
        {props.count}
      </span>
      {props.children}
    </div>
  );
}
