// The Options sections' pick of a character and then a place (ids
// PREFIX-citizen and PREFIX-location); what choosing no character means is
// the section's own.

import { PickField } from './pick_field';

export interface Place {
  location_key: string;
  location_name: string;
}

export function CharacterPlacePick(props: {
  prefix: string;
  characters: { geid: string | number; nickname: string }[];
  geid: string;
  onCharacter: (geid: string) => void;
  no_character: string;
  places: Place[];
  place: string;
  onPlace: (key: string) => void;
  place_label: string;
}) {
  return (
    <>
      <PickField
        id={props.prefix + '-citizen'}
        label="Character"
        value={props.geid}
        onChange={props.onCharacter}
        empty={props.no_character}
        options={props.characters.map((c) => ({ value: String(c.geid), label: c.nickname }))}
      />
      <PickField
        id={props.prefix + '-location'}
        label={props.place_label}
        value={props.place}
        onChange={props.onPlace}
        empty="Choose a location"
        options={props.places.map((p) => ({ value: p.location_key, label: p.location_name }))}
      />
    </>
  );
}
