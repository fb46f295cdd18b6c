// What a TypeScript user writes with the package: it must type-check against index.d.ts as the
// package is imported, and each @ts-expect-error line must be refused.
import { VelkorError, compare, errorCodes, presets, ruleClasses, rules, setLanguage, shrink, version } from 'velkor';

const bytes = new Uint8Array([0x4d, 0x54, 0x68, 0x64]);
const { data, report } = shrink(bytes, { rules: 'best', verify: true, maxInputBytes: 1 << 20, language: 'ja' });
const kept: Uint8Array = data;
const saved: number = report.before - report.after + (report.perRule.running_status ?? 0);
const removed: number | undefined = report.removed?.delcp;
shrink(bytes.buffer, { rules: ['delcp', ...presets.best] });

const outcome = compare(bytes, kept, { rules: ruleClasses.removing });
const where: string = outcome.same ? '' : outcome.difference;

const keys: string[] = rules.filter((rule) => rule.class === 'sound-keeping').map((rule) => rule.key);
setLanguage('en');
try {
  shrink(bytes);
} catch (error) {
  if (error instanceof VelkorError && error.code === errorCodes.NOT_MIDI) console.log(error.codeName, error.message);
}
console.log(saved, removed, where, keys, version);

// @ts-expect-error: rules is a list of keys or a preset's name
shrink(bytes, { rules: 42 });
// @ts-expect-error: the source is bytes
shrink('song.mid');
// @ts-expect-error: no messages in French
setLanguage('fr');
// @ts-expect-error: a difference is told only when the files differ
compare(bytes, kept).difference;
