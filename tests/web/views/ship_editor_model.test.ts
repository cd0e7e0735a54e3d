import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  changes_of,
  clean_layout,
  displaced_by_swaps,
  option_text,
  parse_selection,
  port_node,
  visible_nodes,
} from '../../../web/src/views/ship_editor_model';
import type { Layout } from '../../../web/src/views/ship_editor_model';

const cur = (c: string) => `{"source": "current", "className": "${c}", "location": null}`;
const cat = (c: string) => `{"source": "catalog", "className": "${c}", "location": null}`;
const inv = (c: string, l: string) => `{"source": "inv", "className": "${c}", "location": "${l}"}`;

const answer = {
  className: 'TEST_Fighter',
  displayName: 'Test Fighter',
  image: '',
  paint: { kind: 'dropdown', hardpointPath: 'hardpoint_paint', label: 'PAINT', isMount: false, dynamicChildren: false, options: [{ value: 'none', label: '— NONE —' }], baseline: 'none' },
  flightBlade: null,
  sections: [
    {
      key: 'internal',
      label: 'INTERNAL',
      rows: [
        { kind: 'dropdown', hardpointPath: 'cooler', label: 'Cooler', isMount: false, dynamicChildren: false, baseline: cur('COOL_A'), options: [{ value: 'none', label: '— NONE —' }, { value: cur('COOL_A'), label: 'Arctic' }, { value: inv('COOL_B', 'Hangar 1'), label: 'Bravo', badge: 'inv', location: 'Hangar 1' }] },
        { kind: 'fixed', hardpointPath: 'power', label: 'Power Plant', isMount: false, dynamicChildren: false, value: 'Power One' },
        'junk',
      ],
    },
    {
      key: 'ordnance',
      label: 'ORDNANCE',
      rows: [
        {
          kind: 'dropdown', hardpointPath: 'rack', label: 'Missile Rack', isMount: true, dynamicChildren: true, subtitle: 'hardpoint_rack', baseline: cur('RACK_A'),
          options: [{ value: 'none', label: '— NONE —' }, { value: cur('RACK_A'), label: 'Rack A' }, { value: cat('RACK_B'), label: 'Rack B' }],
          mountData: { RACK_B: { componentType: 'MissileLauncher', componentSubtype: 'MissileRack', childPorts: [{ name: 'm1', types: [{ type: 'Missile' }], min_size: 1, max_size: 2, uneditable: false }] } },
          children: [{ kind: 'fixed', hardpointPath: 'rack/m1', label: 'M1', isMount: false, dynamicChildren: false, value: 'Missile A' }],
        },
      ],
    },
  ],
};

describe('clean_layout', () => {
  test('keeps the nodes, drops malformed ones, passes an error through', () => {
    const l = clean_layout(answer) as Layout;
    assert.equal(l.displayName, 'Test Fighter');
    assert.deepEqual(l.sections.map((s) => s.rows.length), [2, 1]);
    assert.equal(l.sections[1].rows[0].mountData.RACK_B.childPorts[0].max_size, 2);
    assert.deepEqual(clean_layout({ error: "No hardpoint data for 'X'." }), { error: "No hardpoint data for 'X'." });
    assert.ok('error' in clean_layout(null));
  });
});

describe('changes_of', () => {
  const l = clean_layout(answer) as Layout;
  test('only dropdowns whose choice differs from the baseline, with both sides parsed', () => {
    const cases: [Record<string, string>, unknown[]][] = [
      [{}, []],
      [{ cooler: cur('COOL_A') }, []],
      [{ power: 'none' }, []], // a fixed slot never changes
      [{ cooler: inv('COOL_B', 'Hangar 1') }, [{ hardpointPath: 'cooler', old: { source: 'current', className: 'COOL_A', location: null }, new: { source: 'inv', className: 'COOL_B', location: 'Hangar 1' } }]],
      [{ cooler: 'none', hardpoint_paint: 'none' }, [{ hardpointPath: 'cooler', old: { source: 'current', className: 'COOL_A', location: null }, new: null }]],
    ];
    for (const [choices, want] of cases) assert.deepEqual(changes_of(visible_nodes(l, {}), choices), want);
  });
  test('a swapped housing shows its own ports instead of the old children', () => {
    const rack = l.sections[1].rows[0];
    const port = rack.mountData.RACK_B.childPorts[0];
    const kid = port_node('rack', port, [{ value: 'none', label: '— NONE —' }, { value: cat('MSL_B'), label: 'Missile B' }]);
    assert.equal(kid.hardpointPath, 'rack::child::m1');
    assert.equal(kid.label, 'M1');
    const paths = visible_nodes(l, { rack: [kid] }).map((n) => n.hardpointPath);
    assert.deepEqual(paths, ['hardpoint_paint', 'cooler', 'power', 'rack', 'rack::child::m1']);
    const ch = changes_of(visible_nodes(l, { rack: [kid] }), { rack: cat('RACK_B'), 'rack::child::m1': cat('MSL_B') });
    assert.deepEqual(ch.map((c) => [c.hardpointPath, c.old?.className ?? null, c.new?.className ?? null]), [
      ['rack', 'RACK_A', 'RACK_B'],
      ['rack::child::m1', null, 'MSL_B'],
    ]);
  });
  test('the old housing\'s filled slots are emptied with it; empty and fixed ones are not', () => {
    const tree = clean_layout({
      ...answer,
      sections: [{ key: 'ordnance', label: 'ORDNANCE', rows: [{ ...answer.sections[1].rows[0], children: [
        { kind: 'dropdown', hardpointPath: 'rack/m1', label: 'M1', baseline: cur('MSL_A'), options: [], children: [
          { kind: 'dropdown', hardpointPath: 'rack/m1/tip', label: 'Tip', baseline: cur('TIP'), options: [] },
        ] },
        { kind: 'dropdown', hardpointPath: 'rack/m2', label: 'M2', baseline: 'none', options: [] },
        { kind: 'fixed', hardpointPath: 'rack/m3', label: 'M3', value: 'Missile A' },
      ] }] }],
    }) as Layout;
    assert.deepEqual(displaced_by_swaps(tree, {}), []);
    assert.deepEqual(displaced_by_swaps(tree, { rack: [] }), [
      { hardpointPath: 'rack/m1', old: { source: 'current', className: 'MSL_A', location: null }, new: null },
      { hardpointPath: 'rack/m1/tip', old: { source: 'current', className: 'TIP', location: null }, new: null },
    ]);
  });
});

describe('selections and labels', () => {
  test('parse_selection reads back what the back end wrote', () => {
    assert.equal(parse_selection('none'), null);
    assert.equal(parse_selection('not json'), null);
    assert.deepEqual(parse_selection(inv('X', 'Z\\u00fcrich')), { source: 'inv', className: 'X', location: 'Zürich' });
  });
  test('owned units say where they are', () => {
    assert.equal(option_text({ value: inv('X', 'A'), label: 'Thing', badge: 'inv', location: 'A' }), 'Thing — in A');
    assert.equal(option_text({ value: '{}', label: 'Thing', badge: 'ship', location: 'Blade' }), 'Thing — on Blade');
    assert.equal(option_text({ value: cur('X'), label: 'Thing' }), 'Thing (fitted)');
    assert.equal(option_text({ value: cat('X'), label: 'Thing' }), 'Thing');
  });
});
