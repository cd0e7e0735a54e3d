// A labelled drop-down of the Options page's sections: a first entry for
// "nothing chosen" (value "") and then the choices.

export function PickField(props: {
  id: string;
  label: string;
  value: string;
  onChange: (value: string) => void;
  empty: string;
  options: { value: string; label: string }[];
}) {
  return (
    <div class="kv">
      <label class="kv-label" for={props.id}>
        {props.label}
      </label>
      <select id={props.id} value={props.value} onChange={(e) => props.onChange((e.currentTarget as HTMLSelectElement).value)}>
        <option value="">{props.empty}</option>
        {props.options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    </div>
  );
}
