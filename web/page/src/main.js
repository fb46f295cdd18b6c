// The page: files dropped or chosen go to the converter in a worker, come back as rows of a
// table, and can be downloaded one by one or all in a zip, or heard side by side with their
// sources. Nothing leaves the browser.
import { zipSync } from 'fflate';
import workerSource from 'page:worker';
import { filesFromDrop, filesFromInput, uniquePath } from './files.js';
import { chooseLanguage, format, N_, ngettext, sizeChange, _ } from './messages.js';
import * as player from './player.js';

const classHeadings = {
  'sound-keeping': N_('Rules that keep the sound (the result plays exactly as the source):\n'),
  removing: N_('Rules that remove something on purpose, and change nothing else:\n'),
};

const state = {
  files: [], // {id, path, source, result: {generation, data, report, error} | null, cells}
  paths: new Set(),
  byId: new Map(),
  rules: [],
  on: new Set(),
  verify: true,
  generation: 0,
  nextId: 0,
  maxInputBytes: Infinity,
  ready: false,
  playing: null, // {file, side: 'source' | 'result'}
  switching: false, // while a side of A/B starts
  positionTimer: undefined,
  soundFont: undefined,
};

const $ = (id) => document.getElementById(id);
const numberText = (n) => String(n);

function element(tag, properties = {}, ...children) {
  const made = Object.assign(document.createElement(tag), properties);
  made.append(...children);
  return made;
}

// A worker made from the page's own script, since a page opened from its folder (file://)
// may not start one from a file.
const worker = new Worker(URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' })));

// The worker listens only once its WebAssembly is ready: what is for it waits until then,
// and files given before are sent then, with the rules it tells.
const forWorker = [];
function post(message) {
  if (state.ready) worker.postMessage(message);
  else forWorker.push(message);
}

function labelThePage(language) {
  document.documentElement.lang = language;
  document.title = _('Velkor: MIDI files made smaller in the browser');
  $('title').textContent = _('Velkor: MIDI files made smaller in the browser');
  $('lead').textContent = _('Nothing is uploaded: every file is converted on this computer.');
  $('drop-text').textContent = _('Drop MIDI files or folders here');
  $('choose-files-text').textContent = _('Choose files');
  $('choose-folder-text').textContent = _('Choose a folder');
  $('verify-text').textContent = _('check each result is the same music before placing it');
  $('download-all').textContent = _('Download all (zip)');
  $('clear').textContent = _('Clear');
  $('heading-file').textContent = _('File');
  $('heading-before').textContent = _('Before (bytes)');
  $('heading-after').textContent = _('After (bytes)');
  $('heading-change').textContent = _('Change');
  $('heading-status').textContent = _('Status');
  $('play-source').textContent = _('A: source');
  $('play-result').textContent = _('B: result');
  $('play-stop').textContent = _('Stop');
  $('soundfont-text').textContent = _('Choose a General MIDI SoundFont (.sf2) to listen:');
}

// ---- the rules

function savedByRule() {
  const saved = {};
  for (const file of state.files) {
    const report = current(file)?.report;
    if (!report || unchanged(file)) continue;
    for (const [key, bytes] of Object.entries(report.perRule ?? {})) saved[key] = (saved[key] ?? 0) + bytes;
  }
  return saved;
}

function showRules() {
  const box = $('rules');
  box.replaceChildren();
  for (const ruleClass of ['sound-keeping', 'removing']) {
    const group = element('fieldset', { className: 'rule-class' }, element('legend', {}, _(classHeadings[ruleClass])));
    for (const rule of state.rules.filter((r) => r.class === ruleClass)) {
      const toggle = element('input', { type: 'checkbox', checked: state.on.has(rule.key), id: `rule-${rule.key}` });
      toggle.dataset.rule = rule.key;
      toggle.addEventListener('change', () => {
        if (toggle.checked) state.on.add(rule.key);
        else state.on.delete(rule.key);
        convertAgain();
      });
      group.append(ruleLine(toggle, rule.key, rule.description));
    }
    // Running status is no rule to switch: every result has it, and it shows what it saved.
    if (ruleClass === 'sound-keeping') {
      const always = element('input', { type: 'checkbox', checked: true, disabled: true });
      group.append(ruleLine(always, 'running_status', N_('running status (always applied: this changes nothing)')));
    }
    box.append(group);
  }
}

// A rule's switch, its key, what it does, and what it saved over the batch.
function ruleLine(toggle, key, description) {
  const saved = element('span', { className: 'saved' });
  saved.dataset.savedBy = key;
  const line = element('label', { className: 'rule' }, toggle, element('code', {}, key));
  line.append(element('span', { className: 'description' }, _(description)), saved);
  return line;
}

function showSavings() {
  const saved = savedByRule();
  for (const cell of document.querySelectorAll('[data-saved-by]')) {
    // A rule may cost bytes that another saves: note-ons of velocity 0 give running status
    // more to do.
    const bytes = saved[cell.dataset.savedBy] ?? 0;
    cell.textContent =
      bytes > 0 ? format(_('%s bytes saved'), numberText(bytes)) : bytes < 0 ? format(_('%s bytes added'), numberText(-bytes)) : '';
    cell.classList.toggle('added', bytes < 0);
  }
}

// ---- conversion

// A file refused before it was read stays refused whatever the rules.
const current = (file) => (file.result?.generation === state.generation || file.result?.lasting ? file.result : null);
const unchanged = (file) => {
  const result = current(file);
  return result?.data && result.data.length >= file.source.length;
};

// What the user gets for a file: the result, or its own bytes when the result is no smaller,
// as the command line writes them.
function bytesOf(file) {
  const result = current(file);
  if (!result?.data) return null;
  return unchanged(file) ? file.source : result.data;
}

function send(files) {
  if (files.length === 0 || !state.ready) return;
  worker.postMessage({
    type: 'convert',
    generation: state.generation,
    rules: [...state.on],
    verify: state.verify,
    files: files.map((file) => ({ id: file.id, bytes: file.source })),
  });
  showProgress();
}

function convertAgain() {
  state.generation += 1;
  for (const file of state.files) showRow(file);
  send(state.files.filter((file) => file.source));
  showTotal();
  showSavings();
}

// Rows first, then every file read at once, each sent to the converter as soon as it is read.
async function addFiles(found) {
  const rows = document.createDocumentFragment();
  const added = found.map(({ path, file }) => {
    const entry = { id: state.nextId++, path: uniquePath(path, state.paths), source: null, result: null };
    state.files.push(entry);
    state.byId.set(entry.id, entry);
    rows.append(addRow(entry));
    return { entry, file };
  });
  $('files').append(rows);
  await Promise.all(
    added.map(async ({ entry, file }) => {
      // Refused before it is read: the browser would hold it whole, and the converter too.
      if (file.size > state.maxInputBytes) {
        entry.result = { lasting: true, error: { codeName: 'TOO_LARGE', size: file.size } };
        showRow(entry);
        return;
      }
      try {
        entry.source = new Uint8Array(await file.arrayBuffer());
      } catch (error) {
        entry.result = { lasting: true, error: { codeName: 'UNREADABLE', message: String(error) } };
        showRow(entry);
        return;
      }
      if (state.byId.get(entry.id) === entry) send([entry]);
    }),
  );
  showTotal();
}

worker.onmessage = ({ data: message }) => {
  if (message.type === 'ready') {
    state.rules = message.rules;
    state.maxInputBytes = message.maxInputBytes;
    // The sound-keeping rules are what a user should reach for; removing ones are asked for.
    state.on = new Set(message.rules.filter((rule) => rule.class === 'sound-keeping').map((rule) => rule.key));
    $('version').textContent = `velkor ${typeof message.version === 'function' ? '' : message.version}`;
    showRules();
    state.ready = true;
    for (const waiting of forWorker.splice(0)) worker.postMessage(waiting);
    send(state.files.filter((file) => file.source && !current(file)));
    document.body.dataset.ready = 'true';
    return;
  }
  if (message.type === 'failed') {
    $('total').textContent = `${_('The conversion failed.')} (${message.message})`;
    return;
  }
  if (message.generation !== state.generation) return;
  for (const reply of message.results ?? []) {
    const file = state.byId.get(reply.id);
    if (!file) continue;
    file.result = { generation: reply.generation, data: reply.data, report: reply.report, error: reply.error };
    showRow(file);
  }
  showProgress();
  if (message.type === 'idle' || waitingCount() === 0) {
    showTotal();
    showSavings();
  }
};

// ---- the table

function addRow(file) {
  const cells = {
    path: element('td', { className: 'path' }, file.path),
    before: element('td', { className: 'number' }),
    after: element('td', { className: 'number' }),
    change: element('td', { className: 'number' }),
    status: element('td', { className: 'status' }),
    actions: element('td', { className: 'actions' }),
  };
  const row = element('tr', {}, ...Object.values(cells));
  row.dataset.path = file.path;
  file.cells = cells;
  file.row = row;
  showRow(file);
  return row;
}

// The command line's message for a file it could not convert, in the page's language.
function errorText(file, error) {
  const failed = _('The conversion failed.');
  switch (error.codeName) {
    case 'NOT_MIDI':
      return format(_('The MIDI file %s is not valid. '), file.path) + failed;
    case 'UNREADABLE': {
      if (!error.detail) return format(_('The MIDI file %s cannot be read. '), file.path) + failed;
      // The check could not read the source: the library tells from where on.
      const where = error.track !== undefined && error.tick !== undefined;
      const reason = where ? format(_('its track %d cannot be read as MIDI from tick %lld on'), error.track, error.tick) : error.detail;
      return format(_('The source %s cannot be checked: %s. '), file.path, reason) + failed;
    }
    case 'TOO_LARGE':
      return `${file.path}: ${_('There is not enough memory.')} ${format(_('The file is %s bytes, more than the %s bytes the page converts at most.'), numberText(error.size), numberText(state.maxInputBytes))}`;
    case 'DIFFERS':
      return format(_('The result of %s is not the same music as the file itself: %s. '), file.path, error.difference ?? '') + failed;
    default:
      return `${file.path}: ${error.message}`;
  }
}

function showRow(file) {
  const { cells } = file;
  const result = current(file);
  const bytes = bytesOf(file);
  file.row.dataset.state = result ? (result.error ? 'failed' : unchanged(file) ? 'unchanged' : 'converted') : 'waiting';
  cells.before.textContent = file.source ? numberText(file.source.length) : '';
  cells.after.textContent = bytes ? numberText(bytes.length) : '';
  cells.change.textContent = bytes ? sizeChange(file.source.length, bytes.length) : '';
  cells.status.textContent = !result
    ? _('waiting')
    : result.error
      ? errorText(file, result.error)
      : unchanged(file)
        ? _('unchanged')
        : _('converted');
  cells.actions.replaceChildren();
  if (bytes) {
    const download = element('button', { type: 'button', className: 'download' }, _('Download'));
    download.addEventListener('click', () => save(bytes, file.path.split('/').pop()));
    const listen = element('button', { type: 'button', className: 'listen' }, _('Listen A/B'));
    listen.addEventListener('click', () => listenTo(file, 'source'));
    cells.actions.append(download, listen);
  }
}

const waitingCount = () => state.files.filter((file) => file.source && !current(file)).length;

function showProgress() {
  const total = state.files.filter((file) => file.source).length;
  const left = waitingCount();
  const bar = $('progress');
  bar.hidden = left === 0;
  bar.max = total;
  bar.value = total - left;
  $('progress-text').textContent = left === 0 ? '' : format(_('File %d of %d'), total - left, total);
}

function showTotal() {
  let before = 0;
  let after = 0;
  let done = 0;
  for (const file of state.files) {
    const bytes = bytesOf(file);
    if (!bytes) continue;
    before += file.source.length;
    after += bytes.length;
    done += 1;
  }
  const count = state.files.length;
  $('total').textContent =
    count === 0
      ? ''
      : format(
          ngettext('%d file: %s -> %s bytes (%s); %d not converted\n', '%d files: %s -> %s bytes (%s); %d not converted\n', count),
          count,
          numberText(before),
          numberText(after),
          sizeChange(before, after),
          count - done,
        );
  $('download-all').disabled = done === 0;
}

// ---- downloads

function save(bytes, name) {
  const url = URL.createObjectURL(new Blob([bytes], { type: name.endsWith('.zip') ? 'application/zip' : 'audio/midi' }));
  const link = element('a', { href: url, download: name });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

function saveAll() {
  const members = {};
  for (const file of state.files) {
    const bytes = bytesOf(file);
    if (bytes) members[file.path] = bytes;
  }
  save(zipSync(members, { level: 6 }), 'velkor.zip');
}

// ---- A/B listening

// The other side of A/B starts where this one is.
async function listenTo(file, side) {
  const bytes = side === 'source' ? file.source : bytesOf(file);
  const tick = state.playing?.file === file ? ((await player.position())?.tick ?? 0) : 0;
  state.playing = { file, side };
  state.switching = true;
  $('position').value = 0;
  $('player').hidden = false;
  $('player-file').textContent = file.path;
  $('play-source').classList.toggle('on', side === 'source');
  $('play-result').classList.toggle('on', side === 'result');
  $('player-status').textContent = _('Loading the synthesizer and its SoundFont...');
  try {
    await player.play(bytes, tick, state.soundFont);
    $('soundfont-choice').hidden = true;
    $('player-status').textContent = side === 'source' ? _('Playing the source') : _('Playing the result');
    document.body.dataset.playing = side;
    state.positionTimer ??= setInterval(showPosition, 250);
  } catch (error) {
    if (error instanceof player.SoundFontMissing) {
      $('soundfont-choice').hidden = false;
      $('player-status').textContent = '';
    } else {
      $('player-status').textContent = String(error.message ?? error);
    }
  } finally {
    state.switching = false;
  }
}

async function showPosition() {
  const asked = state.playing;
  const where = await player.position();
  // Told of the side that played before: this one is still starting.
  if (state.switching || asked !== state.playing) return;
  if (!where) {
    stopped();
    return;
  }
  $('position').max = Math.max(where.total, 1);
  $('position').value = where.tick;
}

function stopped() {
  clearInterval(state.positionTimer);
  state.positionTimer = undefined;
  delete document.body.dataset.playing;
  $('player-status').textContent = '';
  $('position').value = 0;
}

// ---- wiring

function wire() {
  const zone = $('drop');
  zone.addEventListener('dragover', (event) => {
    event.preventDefault();
    zone.classList.add('over');
  });
  zone.addEventListener('dragleave', () => zone.classList.remove('over'));
  zone.addEventListener('drop', (event) => {
    event.preventDefault();
    zone.classList.remove('over');
    filesFromDrop(event.dataTransfer).then(addFiles);
  });
  // Dropped beside the zone, a file would open in place of the page.
  window.addEventListener('dragover', (event) => event.preventDefault());
  window.addEventListener('drop', (event) => event.preventDefault());
  for (const input of [$('choose-files'), $('choose-folder')]) {
    input.addEventListener('change', () => {
      addFiles(filesFromInput(input));
      input.value = '';
    });
  }
  $('verify').addEventListener('change', (event) => {
    state.verify = event.target.checked;
    convertAgain();
  });
  $('download-all').addEventListener('click', saveAll);
  $('clear').addEventListener('click', () => {
    player.stop();
    stopped();
    $('player').hidden = true;
    state.playing = null;
    state.files = [];
    state.paths.clear();
    state.byId.clear();
    $('files').replaceChildren();
    convertAgain();
  });
  $('play-source').addEventListener('click', () => state.playing && listenTo(state.playing.file, 'source'));
  $('play-result').addEventListener('click', () => state.playing && listenTo(state.playing.file, 'result'));
  $('play-stop').addEventListener('click', () => {
    player.stop();
    stopped();
  });
  $('soundfont').addEventListener('change', (event) => {
    state.soundFont = event.target.files[0];
    if (state.playing) listenTo(state.playing.file, state.playing.side);
  });
}

const language = chooseLanguage(navigator.languages?.length ? navigator.languages : [navigator.language]);
labelThePage(language);
post({ type: 'language', language });
wire();
if ('serviceWorker' in navigator && location.protocol !== 'file:') {
  navigator.serviceWorker.register('sw.js').catch(() => {});
}
