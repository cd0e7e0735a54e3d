// The figure of the character page: a body outline shaped by gender and body
// model, with every slot of the loadout placed beside the part it belongs to.
// Active slots are filled, empty ones dashed, locked ones grey with a lock;
// attachments sit in a row under their weapon.

import type { LoadoutRecord } from '../wire';
import { figure_of, slot_places, slot_state } from './loadout_model';
import type { SlotPlace } from './loadout_model';

const MAIN_W = 68;
const MAIN_H = 26;
const PIP_W = 24;
const ROW_W = 32;
const PIP_H = 20;
const CX = 240;

function Body(props: { gender: string; model: string | null; helmet: boolean }) {
  const f = figure_of(props.gender, props.model, props.helmet);
  const b = f.bulk;
  const sh = f.shoulder + b;
  const hip = f.hip + b / 2;
  const arm = 20 + b / 2;
  const leg = 30 + b / 3;
  const head_r = 24 + (f.helmet ? 6 : 0) + b / 5;
  const waist = (sh + hip) / 2 - 8;
  const torso = `M ${CX - sh} 112 Q ${CX} 100 ${CX + sh} 112 L ${CX + waist} 230 L ${CX + hip} 292 L ${CX - hip} 292 L ${CX - waist} 230 Z`;
  const arm_l = `M ${CX - sh} 114 L ${CX - sh - arm} 126 L ${CX - sh - arm - 14} 300 L ${CX - sh - 14} 304 L ${CX - sh + 4} 160 Z`;
  const arm_r = arm_l.replace(/(M|L) (\d+(?:\.\d+)?)/g, (_m, c: string, x: string) => `${c} ${2 * CX - Number(x)}`);
  const leg_l = `M ${CX - hip} 292 L ${CX - 4} 292 L ${CX - 10} 506 L ${CX - 10 - leg} 506 Z`;
  const leg_r = leg_l.replace(/(M|L) (\d+(?:\.\d+)?)/g, (_m, c: string, x: string) => `${c} ${2 * CX - Number(x)}`);
  return (
    <g class="body" data-gender={props.gender} data-model={props.model ?? ''}>
      <path class="body-part" d={arm_l} />
      <path class="body-part" d={arm_r} />
      <path class="body-part" d={leg_l} />
      <path class="body-part" d={leg_r} />
      <path class="body-part body-torso" d={torso} />
      <rect class="body-part" x={CX - 9} y={86} width={18} height={22} />
      <ellipse class={'body-part' + (f.helmet ? ' body-helmet' : '')} cx={CX} cy={62} rx={head_r} ry={head_r + 6} />
    </g>
  );
}

function Lock(props: { x: number; y: number }) {
  const { x, y } = props;
  return (
    <g class="slot-lock" aria-hidden="true">
      <path d={`M ${x - 3} ${y} v -3 a 3 3 0 0 1 6 0 v 3`} fill="none" />
      <rect x={x - 4.5} y={y} width={9} height={7} rx={1} />
    </g>
  );
}

function Marker(props: { place: SlotPlace; record: LoadoutRecord; selected: string; onSelect: (id: string) => void }) {
  const { place, record } = props;
  const state = slot_state(record, place.id);
  const slot = record.slots[place.id];
  const main = place.anchor !== undefined;
  const w = main ? MAIN_W : place.parent ? PIP_W : ROW_W;
  const h = main ? MAIN_H : PIP_H;
  const name = slot?.name && slot.name !== '-' ? slot.name : state === 'locked' ? 'locked: no weapon' : 'empty';
  const short = main ? place.label : place.parent ? place.label[0] : place.id;
  const left = place.x < CX;
  return (
    <g
      class={'slot slot-' + state + (props.selected === place.id ? ' slot-selected' : '')}
      data-slot={place.id}
      data-state={state}
      role="button"
      tabIndex={0}
      aria-label={place.label + ': ' + name}
      onClick={() => props.onSelect(place.id)}
      onKeyDown={(e) => {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          props.onSelect(place.id);
        }
      }}
    >
      <title>{place.label + ': ' + name}</title>
      {place.anchor && (
        <line class="slot-leader" x1={left ? place.x + w : place.x} y1={place.y + h / 2} x2={place.anchor[0]} y2={place.anchor[1]} />
      )}
      <rect class="slot-box" x={place.x} y={place.y} width={w} height={h} rx={4} />
      <text class="slot-text" x={place.x + w / 2} y={place.y + h / 2 + 4} text-anchor="middle">
        {short}
      </text>
      {state === 'locked' && <Lock x={place.x + w - 7} y={place.y + 3} />}
    </g>
  );
}

export function BodyDiagram(props: { record: LoadoutRecord; selected: string; onSelect: (id: string) => void }) {
  const { record } = props;
  const places = slot_places(record.type);
  const helmet = record.type === 'armor' && slot_state(record, 'A') === 'active';
  return (
    <svg class="body-diagram" id="loadout-diagram" viewBox="0 0 480 600" role="group" aria-label="Body diagram" data-type={record.type}>
      <Body gender={record.gender} model={record.model} helmet={helmet} />
      {places.map((p) => (
        <Marker key={p.id} place={p} record={record} selected={props.selected} onSelect={props.onSelect} />
      ))}
    </svg>
  );
}
