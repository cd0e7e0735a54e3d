import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { csv_field, to_csv } from '../../../web/src/table/csv';
import type { CsvColumn } from '../../../web/src/table/csv';

describe('csv_field', () => {
  const cases: [string, string][] = [
    ['plain', 'plain'],
    ['', ''],
    ['Zoë', 'Zoë'],
    ['a,b', '"a,b"'],
    ['say "hi"', '"say ""hi"""'],
    ['two\nlines', '"two\nlines"'],
    ['cr\r', '"cr\r"'],
    [' leading', '" leading"'],
    ['trailing\t', '"trailing\t"'],
    ['in side', 'in side'],
  ];
  for (const [field, written] of cases) test(JSON.stringify(field), () => assert.equal(csv_field(field), written));
});

describe('to_csv', () => {
  interface Row {
    name: string;
    count: number;
    place: string | null;
  }
  const columns: CsvColumn<Row>[] = [
    { key: 'name', label: 'Name' },
    { key: 'count', label: 'Count', value: (r) => r.count },
    { key: 'place', label: 'Place', csv: (r) => r.place ?? 'nowhere' },
    { key: 'actions', label: '', csv: false },
    { key: 'icon', label: 'Icon', csv: false },
  ];
  test('a header, the rows in the order given, CRLF after every line', () => {
    const rows: Row[] = [
      { name: 'Rifle, "Custom"', count: 3, place: 'Lorville\nHangar' },
      { name: 'Zoë', count: 0, place: null },
    ];
    assert.equal(to_csv(columns, rows), 'Name,Count,Place\r\n"Rifle, ""Custom""",3,"Lorville\nHangar"\r\nZoë,0,nowhere\r\n');
  });
  test('no rows: the header alone', () => assert.equal(to_csv(columns, []), 'Name,Count,Place\r\n'));
});
