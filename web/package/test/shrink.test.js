import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { compare, presets, ruleClasses, rules, shrink, version } from '../index.js';
import { commandCompare, commandResult, realFiles } from './command_line.js';

const files = realFiles();

// What the package gives where the command line would leave the source as it was: the source.
function asCommandWrites(source, data) {
  return data.length < source.length ? data : new Uint8Array(source);
}

describe('shrink on real files', () => {
  test('the files are there', () => assert.ok(files.length >= 10, 'the real files of openttd-openmsx are missing'));

  const runs = [
    { name: 'no options', options: {}, command: [] },
    { name: 'the best preset', options: { rules: 'best' }, command: ['--best'] },
    { name: 'removing rules by name', options: { rules: ['delcp', 'delkp', 'deltext'] }, command: ['--on=delcp,delkp,deltext'] },
    { name: 'every rule', options: { rules: rules.map((rule) => rule.key).filter((key) => key !== 'dellyrics') }, command: ['--all'] },
  ];
  for (const run of runs) {
    test(`gives the command line's bytes with ${run.name}`, () => {
      for (const file of files) {
        const { data, report } = shrink(file.bytes, run.options);
        const command = commandResult(file.bytes, run.command);
        assert.equal(command.status, 0, command.err);
        assert.deepEqual(asCommandWrites(file.bytes, data), command.out, file.name);
        // The account adds up to what the conversion saved.
        assert.equal(report.before, file.bytes.length);
        assert.equal(report.after, data.length);
        const saved = Object.values(report.perRule).reduce((sum, bytes) => sum + bytes, 0);
        assert.equal(saved, report.before - report.after, file.name);
      }
    });
  }

  test('checks what it gives with verify, and a result is the same music under its rules', () => {
    for (const file of files.slice(0, 8)) {
      const plain = shrink(file.bytes, { rules: 'best' });
      assert.deepEqual(shrink(file.bytes, { rules: 'best', verify: true }).data, plain.data);
      assert.deepEqual(compare(file.bytes, plain.data, { rules: 'best' }), { same: true });
    }
  });

  test('tells what the removing rules took away', () => {
    const taken = files.map((file) => shrink(file.bytes, { rules: ['delcp', 'deltext'] }).report);
    assert.ok(taken.some((report) => report.removed !== undefined), 'no real file lost an event to delcp or deltext');
    for (const report of taken) {
      for (const [key, events] of Object.entries(report.removed ?? {})) {
        assert.ok(['delcp', 'deltext'].includes(key), key);
        assert.equal(events, report.events[key]);
      }
    }
    assert.equal(shrink(files[0].bytes, { rules: 'best' }).report.removed, undefined);
  });
});

describe('compare', () => {
  const source = files[0].bytes;
  test('tells files made by anyone the same music as velkor compare does', () => {
    const encodings = { rules: ['p', 'delmulti', 'innoteoff', 'delnoteoff'] };
    for (const file of files.slice(0, 6)) {
      const result = shrink(file.bytes, encodings).data;
      assert.deepEqual(compare(file.bytes, result), { same: true }, file.name);
      assert.deepEqual(compare(result, file.bytes), { same: true }, file.name);
      const other = files[(files.indexOf(file) + 1) % files.length].bytes;
      const outcome = compare(file.bytes, other);
      assert.equal(outcome.same, false);
      assert.equal(commandCompare(file.bytes, other).status, 1);
      assert.ok(commandCompare(file.bytes, other).out.includes(outcome.difference), outcome.difference);
    }
  });
  test('tells where a result differs', () => {
    // A note's velocity changed.
    const changed = new Uint8Array(shrink(source).data);
    const noteOn = changed.findIndex((byte, i) => (byte & 0xf0) === 0x90 && i > 22 && changed[i + 2] > 0);
    changed[noteOn + 2] = changed[noteOn + 2] === 1 ? 2 : 1;
    const outcome = compare(source, changed);
    assert.equal(outcome.same, false);
    assert.ok(outcome.difference.startsWith(`track ${outcome.track}, tick ${outcome.tick}: `), outcome.difference);
    assert.equal(typeof outcome.tick, 'number');
  });
  test('holds a result made with removing rules to them', () => {
    const removing = { rules: ['delcp', 'deltext'] };
    const file = files.find((f) => shrink(f.bytes, removing).report.removed !== undefined);
    const { data } = shrink(file.bytes, removing);
    assert.equal(compare(file.bytes, data, removing).same, true);
    assert.equal(compare(file.bytes, data).same, false, 'events were deleted, yet the files were told the same music');
  });
});

test('the rules, their classes and the presets come from the library', () => {
  assert.match(version, /^\d+\.\d+/);
  const keys = rules.map((rule) => rule.key);
  for (const key of ['mac', 'delcp', 'delkp', 'innoteoff', 'p', 'delmulti', 'deltext', 'useuex', 'delnoteoff', 'dellyrics'])
    assert.ok(keys.includes(key), key);
  assert.deepEqual([...ruleClasses['sound-keeping'], ...ruleClasses.removing].sort(), [...keys].sort());
  for (const rule of rules) assert.ok(rule.description.length > 10, rule.key);
  // best is every sound-keeping rule; a plain conversion uses none that deletes on purpose.
  assert.deepEqual(presets.best, ruleClasses['sound-keeping']);
  for (const key of presets.default) assert.ok(!ruleClasses.removing.includes(key), key);
  for (const file of files.slice(0, 3))
    assert.deepEqual(shrink(file.bytes, { rules: presets.best }).data, shrink(file.bytes, { rules: 'best' }).data);
});
