// How long the page takes to convert a batch in headless chromium, from the files chosen to
// the last row of the table, beside the native command line on the same files with the same
// rules (every sound-keeping rule and the check on, as the page starts). Prints; never fails.
//
//   node bench/page_bench.mjs PAGE_DIR VELKOR REPEAT NAME=FOLDER...
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const repository = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const pagePackage = createRequire(join(repository, 'web/page/package.json'));
const playwright = await import(pathToFileURL(pagePackage.resolve('playwright-core')).href);
const { chromium } = playwright.default ?? playwright;
const { serve } = await import(pathToFileURL(join(repository, 'web/page/static_server.mjs')).href);

const [pageDir, velkor, repeatText, ...batches] = process.argv.slice(2);
const repeat = Number(repeatText) || 3;

const midiFiles = (folder) =>
  readdirSync(folder)
    .filter((name) => /\.(mid|midi|kar|smf)$/i.test(name))
    .sort()
    .map((name) => join(folder, name));

// Seconds from choosing the files to the last row converted, measured in the page.
async function pageSeconds(page, files) {
  await page.locator('#clear').click();
  await page.waitForFunction(() => document.querySelectorAll('#files tr').length === 0);
  const start = await page.evaluate(() => performance.now());
  await page.locator('#choose-files').setInputFiles(files);
  const end = await page.waitForFunction(
    (count) => {
      const rows = document.querySelectorAll('#files tr');
      return rows.length === count && !document.querySelector('#files tr[data-state=waiting]') && performance.now();
    },
    files.length,
    { polling: 'raf', timeout: 300_000 },
  );
  return ((await end.jsonValue()) - start) / 1000;
}

function commandSeconds(files) {
  const out = mkdtempSync(join(tmpdir(), 'velkor-page-bench-'));
  const start = process.hrtime.bigint();
  spawnSync(velkor, ['--best', '--verify', '-q', '-y', '-o', out, ...files]);
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  rmSync(out, { recursive: true, force: true });
  return seconds;
}

const best = async (measure) => {
  let least = Infinity;
  for (let run = 0; run < repeat; ++run) least = Math.min(least, await measure());
  return least;
};

const site = await serve(resolve(pageDir));
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: process.getuid?.() === 0 ? ['--no-sandbox'] : [],
});
try {
  const page = await browser.newPage();
  await page.goto(site.url);
  await page.waitForSelector('body[data-ready]');
  const row = (label, seconds, files, ratio = '') =>
    console.log(`${label.padEnd(34)} ${seconds.toFixed(3).padStart(9)} ${Math.round(files / seconds).toString().padStart(9)} ${ratio.padStart(16)}`);
  for (const batch of batches) {
    const name = batch.slice(0, batch.indexOf('='));
    const folder = batch.slice(batch.indexOf('=') + 1);
    const files = midiFiles(folder);
    const bytes = files.reduce((sum, file) => sum + statSync(file).size, 0);
    console.log(`${`${name}: ${files.length} files, ${(bytes / 1024).toFixed(0)} KiB`.padEnd(34)} ${'seconds'.padStart(9)} ${'files/s'.padStart(9)} ${'ratio'.padStart(16)}`);
    const native = await best(async () => commandSeconds(files));
    const inPage = await best(() => pageSeconds(page, files));
    row('velkor --best --verify (native)', native, files.length);
    row('the page (headless chromium)', inPage, files.length, `${(inPage / native).toFixed(2)} x native`);
  }
} finally {
  await browser.close();
  await site.close();
}
