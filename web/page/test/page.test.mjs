// The page in a real browser (Debian's chromium, headless): the project's real files and a
// folder tree dropped onto it come out byte for byte as the command line writes them, one by
// one and in the zip; a rule switched off converts again; a broken file shows its error while
// the rest convert; the page speaks Japanese to a Japanese browser; the player loads on the
// first play; and the page works opened from its folder, and with the server gone once it has
// been loaded.
//
//   VELKOR_PAGE_DIR  the built page (default build-page/)
//   VELKOR_CLI       the command line to compare with (default build/cli/velkor)
//   CHROMIUM         the browser (default /usr/bin/chromium)
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { parseCatalogue } from '../catalogue.mjs';
import { serve } from '../static_server.mjs';

const repository = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const buildRoot = process.env.VELKOR_BUILD_ROOT ?? repository;
const pageDir = resolve(process.env.VELKOR_PAGE_DIR ?? join(buildRoot, 'build-page'));
const cli = resolve(process.env.VELKOR_CLI ?? join(buildRoot, 'build/cli/velkor'));
const browserPath = process.env.CHROMIUM ?? '/usr/bin/chromium';
const realFiles = '/usr/share/games/openttd/baseset/openmsx';
const catalogue = parseCatalogue(readFileSync(join(repository, 'po/ja.po'), 'utf8'));

let scratch;
let expectedTotal; // the command line's last line for the same files
let site;
let browser;
let context;
let page;
const real = []; // the real files' names, dropped loose
const treeFiles = []; // paths under the tree's folder "music" of its MIDI files
const broken = ['music/Live/cut.mid', 'music/Live/huge.mid', 'music/Live/notes.mid'];

// Real files of other people, copied (other tests convert the same ones at the same time),
// and a tree of folders holding more of them, a file that is no MIDI and one that is not MIDI
// at all but named so, one cut short and one too large.
function writeFileAndClose(path) {
  writeFileSync(path, '');
  return path;
}

function makeInputs() {
  const names = readdirSync(realFiles)
    .filter((name) => name.endsWith('.mid'))
    .sort();
  assert.ok(names.length >= 10, `the real files of openttd-openmsx are missing from ${realFiles}`);
  mkdirSync(join(scratch, 'real'));
  for (const name of names.slice(0, -6)) {
    copyFileSync(join(realFiles, name), join(scratch, 'real', name));
    real.push(name);
  }
  const placed = {
    'Disc 1/': names.slice(-6, -4),
    'Disc 1/deep/deeper/': names.slice(-4, -3),
    'Live/': names.slice(-3),
  };
  for (const [folder, files] of Object.entries(placed)) {
    mkdirSync(join(scratch, 'tree/music', folder), { recursive: true });
    for (const name of files) {
      copyFileSync(join(realFiles, name), join(scratch, 'tree/music', folder, name));
      treeFiles.push(`${folder}${name}`);
    }
  }
  copyFileSync(join(repository, 'samples/sample.mid'), join(scratch, 'tree/music/Live/Sample.KAR'));
  treeFiles.push('Live/Sample.KAR');
  writeFileSync(join(scratch, 'tree/music/Live/notes.mid'), 'these are notes, not MIDI\n');
  writeFileSync(join(scratch, 'tree/music/Live/cut.mid'), readFileSync(join(repository, 'samples/sample.mid')).subarray(0, 500));
  // Larger than the page converts; sparse, so that it takes no room on the disk.
  truncateSync(writeFileAndClose(join(scratch, 'tree/music/Live/huge.mid')), 300 << 20);
  treeFiles.push(...broken.map((path) => path.slice('music/'.length)));
  writeFileSync(join(scratch, 'tree/music/readme.txt'), 'not a MIDI file: the page leaves it out\n');
}

// What the command line writes for the same files with the same rules (the page starts with
// every sound-keeping rule on and the check on).
function commandLine(outDir, args, inputs, language = 'C.UTF-8') {
  const env = { ...process.env, LANG: language, LC_ALL: language };
  const run = spawnSync(cli, ['--verify', '-y', ...args, '-o', outDir, ...inputs], { encoding: 'utf8', env });
  assert.ok(run.status === 0 || run.status === 1, `velkor failed: ${run.stderr}`);
  return run;
}

// What the command line says of a file of the tree, with the file named as the page names it.
function commandLineError(path, shownAs, language = 'C.UTF-8') {
  const source = join(scratch, 'tree', path);
  const said = commandLine(join(scratch, 'said'), ['--best'], [source], language).stderr.trim();
  return said.replace(/^velkor: [^:]*: /, '').replace(source, shownAs);
}

async function dropOnto(target, paths) {
  const cdp = await context.newCDPSession(target);
  const box = await target.locator('#drop').boundingBox();
  const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  const data = { items: [], files: paths, dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) await cdp.send('Input.dispatchDragEvent', { type, ...at, data });
  await cdp.detach();
}

// Resolves once there are count rows and none of them waits for the converter.
async function settled(target, count) {
  await target.waitForFunction(
    (n) => document.querySelectorAll('#files tr').length === n && !document.querySelector('#files tr[data-state=waiting]'),
    count,
    { timeout: 60_000 },
  );
}

async function rows(target) {
  return target.$$eval('#files tr', (trs) =>
    trs.map((tr) => ({
      path: tr.dataset.path,
      state: tr.dataset.state,
      after: Number(tr.querySelector('td:nth-child(3)').textContent),
      status: tr.querySelector('.status').textContent,
    })),
  );
}

// Chromium lets a page start ten downloads and then holds back the eleventh (a guard against
// pages that flood the disk); the same click once more goes through.
async function download(target, click) {
  let file;
  for (let attempt = 1; !file; ++attempt) {
    try {
      [file] = await Promise.all([target.waitForEvent('download', { timeout: 10_000 }), click()]);
    } catch (error) {
      if (attempt === 2) throw error;
    }
  }
  return { name: file.suggestedFilename(), bytes: readFileSync(await file.path()) };
}

async function downloadRow(target, path) {
  return download(target, () => target.locator(`#files tr[data-path="${path}"] button.download`).click());
}

// The members of a zip as an independent reader (Python's zipfile) sees them.
function unzip(bytes) {
  const zipPath = join(scratch, `download-${Date.now()}.zip`);
  writeFileSync(zipPath, bytes);
  const listing = execFileSync(
    'python3',
    ['-c', 'import json, sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nprint(json.dumps({n: z.read(n).hex() for n in z.namelist()}))', zipPath],
    { encoding: 'utf8', maxBuffer: 64 << 20 },
  );
  return Object.fromEntries(Object.entries(JSON.parse(listing)).map(([name, hex]) => [name, Buffer.from(hex, 'hex')]));
}

async function openPage(locale) {
  const opened = await context.browser().newContext({ locale, acceptDownloads: true });
  const target = await opened.newPage();
  target.on('pageerror', (error) => console.error(`page error: ${error.message}`));
  await target.goto(site.url);
  await target.waitForSelector('body[data-ready]');
  return target;
}

before(async () => {
  assert.ok(existsSync(join(pageDir, 'index.html')), `no page in ${pageDir}: build it with scripts/build-page.sh`);
  scratch = mkdtempSync(join(tmpdir(), 'velkor-page-test-'));
  makeInputs();
  mkdirSync(join(scratch, 'expected'));
  const run = commandLine(join(scratch, 'expected'), ['--best', '-r'], [
    ...real.map((name) => join(scratch, 'real', name)),
    join(scratch, 'tree/music'),
  ]);
  expectedTotal = run.stdout.trimEnd().split('\n').pop();
  site = await serve(pageDir);
  // As root (in CI) chromium runs only without its sandbox.
  browser = await chromium.launch({ executablePath: browserPath, args: process.getuid?.() === 0 ? ['--no-sandbox'] : [] });
  context = await browser.newContext({ locale: 'en-US', acceptDownloads: true });
  page = await context.newPage();
  page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
  await page.goto(site.url);
  await page.waitForSelector('body[data-ready]');
});

after(async () => {
  await browser?.close();
  await site?.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// The command line makes the tree again under its -o folder from below the folder named.
const expectedBytes = (path) => readFileSync(join(scratch, 'expected', path.replace(/^music\//, '')));

test('files and a folder tree dropped together come out as the command line writes them, one by one and in the zip', async () => {
  await dropOnto(page, [...real.map((name) => join(scratch, 'real', name)), join(scratch, 'tree/music')]);
  const paths = [...real, ...treeFiles.map((path) => `music/${path}`)];
  await settled(page, paths.length);
  const shown = await rows(page);
  assert.deepEqual(shown.map((row) => row.path).sort(), [...paths].sort(), 'a row for every MIDI file, none for readme.txt');

  const good = shown.filter((row) => !broken.includes(row.path));
  for (const row of good) assert.notEqual(row.state, 'failed', `${row.path}: ${row.status}`);
  assert.ok(good.some((row) => row.state === 'converted'));
  for (const row of good) {
    const { name, bytes } = await downloadRow(page, row.path);
    assert.equal(name, row.path.split('/').pop());
    assert.ok(bytes.equals(expectedBytes(row.path)), `${row.path}: the download differs from the command line's result`);
    assert.equal(bytes.length, row.after, `${row.path}: the size shown`);
  }

  const zip = await download(page, () => page.locator('#download-all').click());
  const members = unzip(zip.bytes);
  assert.deepEqual(Object.keys(members).sort(), good.map((row) => row.path).sort(), 'the zip keeps the folders');
  for (const [path, bytes] of Object.entries(members)) assert.ok(bytes.equals(expectedBytes(path)), `${path} in the zip`);

  assert.equal(await page.locator('#total').textContent(), expectedTotal);
});

test('a file that is not MIDI, cut short or too large shows its error, and the others convert', async () => {
  const shown = await rows(page);
  const statusOf = (path) => shown.find((row) => row.path === path);
  // The command line's own words for the first two, with the path the page knows.
  for (const path of ['music/Live/notes.mid', 'music/Live/cut.mid']) {
    assert.equal(statusOf(path).state, 'failed', path);
    assert.equal(statusOf(path).status, commandLineError(path, path));
  }
  assert.equal(
    statusOf('music/Live/huge.mid').status,
    `music/Live/huge.mid: There is not enough memory. The file is ${300 << 20} bytes, more than the ${256 << 20} bytes the page converts at most.`,
  );
  assert.equal(shown.filter((row) => row.state === 'failed').length, broken.length);
});

test('a rule switched off converts the batch again, as the command line does without it', async () => {
  const sizes = new Map((await rows(page)).map((row) => [row.path, row.after]));
  const savedBefore = await page.locator('[data-saved-by=delmulti]').textContent();
  assert.match(savedBefore, /^\d+ bytes saved$/);
  await page.locator('#rule-delmulti').uncheck();
  await page.waitForFunction(() => !document.querySelector('#files tr[data-state=waiting]'));
  const now = await rows(page);
  assert.ok(
    now.some((row) => row.state !== 'failed' && row.after > sizes.get(row.path)),
    'without delmulti some result is larger',
  );
  assert.equal(await page.locator('[data-saved-by=delmulti]').textContent(), '');
  mkdirSync(join(scratch, 'without'));
  commandLine(join(scratch, 'without'), ['--best', '--off=delmulti'], real.map((name) => join(scratch, 'real', name)));
  for (const name of real.slice(0, 3)) {
    const { bytes } = await downloadRow(page, name);
    assert.ok(bytes.equals(readFileSync(join(scratch, 'without', name))), `${name} without delmulti`);
  }
  await page.locator('#rule-delmulti').check();
  await page.waitForFunction(() => !document.querySelector('#files tr[data-state=waiting]'));
  assert.deepEqual(new Map((await rows(page)).map((row) => [row.path, row.after])), sizes);
});

test('a Japanese browser gets the command line\'s Japanese, its errors too', async () => {
  const japanese = await openPage('ja-JP');
  assert.equal(await japanese.locator('#title').textContent(), catalogue['Velkor: MIDI files made smaller in the browser']);
  assert.equal(await japanese.locator('#heading-before').textContent(), catalogue['Before (bytes)']);
  const broken = ['music/Live/notes.mid', 'music/Live/cut.mid'];
  await japanese.locator('#choose-files').setInputFiles(broken.map((path) => join(scratch, 'tree', path)));
  await settled(japanese, 2);
  const shown = await rows(japanese);
  for (const path of broken) {
    const name = path.split('/').pop();
    assert.equal(shown.find((row) => row.path === name).status, commandLineError(path, name, 'ja_JP.UTF-8'), `${name} in Japanese`);
  }
  assert.equal(
    await japanese.locator('#total').textContent(),
    catalogue['%d file: %s -> %s bytes (%s); %d not converted\n'][0]
      .replace('%d', '2')
      .replace('%s', '0')
      .replace('%s', '0')
      .replace('%s', '0.0%')
      .replace('%d', '2')
      .trimEnd(),
  );
  await japanese.context().close();
});

test('the player fetches its synthesizer and SoundFont only on the first play, then plays A and B from the same place', async () => {
  // The context sees the service worker's requests as well as the page's.
  const fetched = [];
  context.on('request', (request) => fetched.push(new URL(request.url()).pathname));
  await page.reload();
  await page.waitForSelector('body[data-ready]');
  await page.locator('#choose-files').setInputFiles([join(scratch, 'real', real[0])]);
  await settled(page, 1);
  assert.deepEqual(fetched.filter((path) => path.startsWith('/player/')), [], 'nothing of the player before play');
  await page.locator('#files tr button.listen').click();
  await page.waitForFunction(() => document.body.dataset.playing === 'source');
  assert.ok(fetched.includes('/player/soundfont.sf2'));
  // B starts where A was, as far as the player itself tells: A has played a while (1500 ticks,
  // a second or two), which B started afresh would not have reached when it first tells.
  await page.waitForFunction(() => document.getElementById('position').value > 1500, null, { timeout: 60_000 });
  const there = await page.locator('#position').evaluate((bar) => bar.value);
  await page.locator('#play-result').click();
  await page.waitForFunction(() => document.body.dataset.playing === 'result');
  await page.waitForFunction(() => document.getElementById('position').value > 0);
  assert.ok((await page.locator('#position').evaluate((bar) => bar.value)) >= there, 'B goes on from where A was');
  await page.locator('#play-stop').click();
  await page.waitForFunction(() => document.body.dataset.playing === undefined);
});

test('opened from its folder, without a server, the page converts', async () => {
  const local = await context.newPage();
  await local.goto(pathToFileURL(join(pageDir, 'index.html')).href);
  await local.waitForSelector('body[data-ready]');
  const path = join(scratch, 'real', real[0]);
  await local.locator('#choose-files').setInputFiles([path]);
  await settled(local, 1);
  const { bytes } = await downloadRow(local, real[0]);
  assert.ok(bytes.equals(expectedBytes(real[0])));
  await local.close();
});

test('once loaded, the page converts with the server gone', async () => {
  const offline = await openPage('en-US');
  await offline.evaluate(() => navigator.serviceWorker.ready);
  await offline.reload();
  await offline.waitForFunction(() => navigator.serviceWorker.controller !== null);
  await site.close();
  site = null;
  await offline.reload();
  await offline.waitForSelector('body[data-ready]');
  await offline.locator('#choose-folder').setInputFiles(join(scratch, 'tree/music'));
  await settled(offline, treeFiles.length);
  const { bytes } = await downloadRow(offline, `music/${treeFiles[0]}`);
  assert.ok(bytes.equals(expectedBytes(`music/${treeFiles[0]}`)));
  await offline.context().close();
});
