// Converts in a thread of its own, so that the page answers while a large batch converts.
//
// The page sends {type: 'language', language} for the library's own messages, and
// {type: 'convert', generation, rules, verify, files: [{id, bytes}]}; a newer
// generation (the rules changed) drops whatever of an older one still waits. It gets back
// {type: 'results', generation, results: [{id, data, report} or {id, error}]} as files are
// done, {type: 'idle', generation} when none waits, and {type: 'failed', message} when the
// converter cannot start at all.
import { defaultMaxInputBytes, rules, setLanguage, shrink, version } from 'velkor';

let generation = -1;
let waiting = [];
let running = false;

// Lets messages in, so that a change of the rules stops a batch early.
const breathe = () => new Promise((resolve) => setTimeout(resolve, 0));

function convert(item) {
  const reply = { generation: item.generation, id: item.id };
  try {
    const { data, report } = shrink(item.bytes, { rules: item.rules, verify: item.verify });
    // Only bytes that own their whole buffer can be handed over without a copy.
    const own = data.byteOffset === 0 && data.byteLength === data.buffer.byteLength;
    return { ...reply, data: own ? data : data.slice(), report };
  } catch (error) {
    return {
      ...reply,
      error: {
        code: error.code,
        codeName: error.codeName,
        message: error.message,
        detail: error.detail,
        difference: error.difference,
        track: error.track,
        tick: error.tick,
      },
    };
  }
}

// Converts for a while, hands over what it made in one message, lets messages in, and so on.
async function run() {
  if (running) return;
  running = true;
  while (waiting.length > 0) {
    const results = [];
    const since = performance.now();
    while (waiting.length > 0 && performance.now() - since < 25) results.push(convert(waiting.shift()));
    const transfer = results.flatMap((result) => (result.data ? [result.data.buffer] : []));
    self.postMessage({ type: 'results', generation: results[0].generation, results }, transfer);
    await breathe();
  }
  running = false;
  self.postMessage({ type: 'idle', generation });
}

self.onmessage = ({ data: message }) => {
  if (message.type === 'language') setLanguage(message.language);
  if (message.type !== 'convert') return;
  if (message.generation !== generation) {
    generation = message.generation;
    waiting = [];
  }
  for (const file of message.files) {
    waiting.push({ ...file, generation, rules: message.rules, verify: message.verify });
  }
  run();
};

self.postMessage({ type: 'ready', rules, version, maxInputBytes: defaultMaxInputBytes });
