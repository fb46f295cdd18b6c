// Builds the page into one folder that any static server can serve, or a browser open from
// the disk: index.html, style.css, page.js (the converter's worker and the WebAssembly inside
// it), sw.js (the page offline), player/ (the synthesizer and a General MIDI SoundFont,
// fetched only when the user first presses play) and licenses/.
//
//   node web/page/build.mjs [--out DIR] [--package DIR] [--soundfont FILE]
//
// The Japanese texts come from po/ja.po: every text of the page's scripts that the catalogue
// has, and the descriptions of the rules.
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, realpathSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';
import { gzipSync } from 'node:zlib';
import * as esbuild from 'esbuild';
import { parseCatalogue, textsOfScript } from './catalogue.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repository = resolve(here, '../..');
const { values: options } = parseArgs({
  options: {
    out: { type: 'string', default: join(process.env.VELKOR_BUILD_ROOT ?? repository, 'build-page') },
    package: { type: 'string', default: join(repository, 'web/package') },
    soundfont: { type: 'string' },
  },
});
const out = resolve(options.out);
const sizeBudget = 300 * 1024;
const soundFonts = ['/usr/share/sounds/sf2/TimGM6mb.sf2', '/usr/share/sounds/sf2/FluidR3_GM.sf2'];

function fail(message) {
  console.error(`build: ${message}`);
  process.exit(1);
}

// The package's entry as its package.json exports it to a browser.
function packageEntry(folder) {
  const manifest = JSON.parse(readFileSync(join(folder, 'package.json'), 'utf8'));
  const exported = manifest.exports?.['.'] ?? manifest.exports ?? manifest.module ?? manifest.main;
  const entry = typeof exported === 'string' ? exported : (exported.browser ?? exported.import ?? exported.default);
  return resolve(folder, typeof entry === 'string' ? entry : entry.default);
}

// The catalogue's Japanese for the texts of the page's scripts and for the rules' descriptions.
async function pageCatalogue(entry) {
  const catalogue = parseCatalogue(readFileSync(join(repository, 'po/ja.po'), 'utf8'));
  const wanted = new Set();
  for (const name of readdirSync(join(here, 'src')).filter((n) => n.endsWith('.js'))) {
    for (const text of textsOfScript(readFileSync(join(here, 'src', name), 'utf8'))) wanted.add(text);
  }
  const missing = [...wanted].filter((text) => !(text in catalogue));
  if (missing.length > 0) fail(`po/ja.po has no translation of: ${missing.map((t) => JSON.stringify(t)).join(', ')}`);
  const { rules } = await import(pathToFileURL(entry).href);
  for (const rule of rules) {
    if (rule.description in catalogue) wanted.add(rule.description);
    else console.warn(`build: po/ja.po has no translation of the description of ${rule.key}; it shows in English`);
  }
  return Object.fromEntries([...wanted].map((text) => [text, catalogue[text]]));
}

// Modules that exist only in the build: the catalogue and the worker's script as text.
function virtualModules(modules) {
  return {
    name: 'page-modules',
    setup(build) {
      build.onResolve({ filter: /^page:/ }, (args) => ({ path: args.path, namespace: 'page' }));
      build.onLoad({ filter: /.*/, namespace: 'page' }, (args) => modules[args.path]);
    },
  };
}

async function bundle(entryPoint, { plugins = [], alias = {}, define = {}, format = 'iife' } = {}) {
  const result = await esbuild.build({
    entryPoints: [join(here, 'src', entryPoint)],
    bundle: true,
    format,
    minify: true,
    target: 'es2022',
    platform: 'browser',
    legalComments: 'none',
    write: false,
    logLevel: 'warning',
    plugins,
    alias,
    define,
  });
  return result.outputFiles[0].text;
}

const entry = packageEntry(resolve(options.package));
const soundFont = options.soundfont ?? soundFonts.find((path) => existsSync(path));
if (!soundFont) fail(`no General MIDI SoundFont: install timgm6mb-soundfont or fluid-soundfont-gm, or name one with --soundfont`);

// The package waits for its WebAssembly at the top level, which only a module may; but a page
// opened from its folder (file://) can start no module worker. Bundled, the worker imports and
// exports nothing, so its body runs as well inside an async function of a plain script.
const workerModule = await bundle('worker.js', {
  alias: { velkor: entry },
  format: 'esm',
  define: { 'import.meta.url': 'self.location.href' },
});
const workerScript = `(async () => {\n${workerModule}\n})().catch((error) => self.postMessage({ type: 'failed', message: String(error) }));\n`;
const catalogue = await pageCatalogue(entry);
const pageScript = await bundle('main.js', {
  plugins: [
    virtualModules({
      'page:worker': { contents: workerScript, loader: 'text' },
      'page:catalogue': { contents: JSON.stringify(catalogue), loader: 'json' },
    }),
  ],
});

rmSync(out, { recursive: true, force: true });
mkdirSync(join(out, 'player'), { recursive: true });
const page = {
  'index.html': readFileSync(join(here, 'src/index.html')),
  'style.css': readFileSync(join(here, 'src/style.css')),
  'page.js': Buffer.from(pageScript),
};
const version = createHash('sha256');
for (const [name, bytes] of Object.entries(page)) {
  version.update(name).update(bytes);
  writeFileSync(join(out, name), bytes);
}
const serviceWorker = await bundle('sw.js', {
  define: {
    __CACHE_NAME__: JSON.stringify(`velkor-page-${version.digest('hex').slice(0, 16)}`),
    __PAGE_FILES__: JSON.stringify(['./', ...Object.keys(page)]),
  },
});
writeFileSync(join(out, 'sw.js'), serviceWorker);
page['sw.js'] = Buffer.from(serviceWorker);

const synthesizer = join(here, 'node_modules/js-synthesizer');
copyFileSync(join(synthesizer, 'externals/libfluidsynth-2.4.6.js'), join(out, 'player/libfluidsynth.js'));
copyFileSync(join(synthesizer, 'dist/js-synthesizer.min.js'), join(out, 'player/js-synthesizer.js'));
copyFileSync(soundFont, join(out, 'player/soundfont.sf2'));

// The licences of what the page ships from others: the zip library inside page.js, the
// synthesizer, and the SoundFont's as its Debian package states it.
mkdirSync(join(out, 'licenses'));
copyFileSync(join(here, 'node_modules/fflate/LICENSE'), join(out, 'licenses/fflate.txt'));
copyFileSync(join(synthesizer, 'LICENSE'), join(out, 'licenses/js-synthesizer.txt'));
copyFileSync(join(synthesizer, 'externals/LICENSE.fluidsynth.txt'), join(out, 'licenses/fluidsynth.txt'));
const soundFontPackage = spawnSync('dpkg-query', ['-S', realpathSync(soundFont)], { encoding: 'utf8' }).stdout?.split(':')[0];
const soundFontCopyright = `/usr/share/doc/${soundFontPackage}/copyright`;
if (soundFontPackage && existsSync(soundFontCopyright)) copyFileSync(soundFontCopyright, join(out, 'licenses/soundfont.txt'));
else console.warn(`build: no licence found for ${soundFont}; add it to licenses/ by hand`);

const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;
const pageBytes = Object.values(page).reduce((sum, bytes) => sum + bytes.length, 0);
const pageGzip = Object.values(page).reduce((sum, bytes) => sum + gzipSync(bytes).length, 0);
console.log(`build: ${out}`);
for (const [name, bytes] of Object.entries(page)) console.log(`  ${name.padEnd(28)} ${kib(bytes.length).padStart(11)}`);
console.log(`  ${'the page (what loads first)'.padEnd(28)} ${kib(pageBytes).padStart(11)}  (${kib(pageGzip)} gzipped; at most ${kib(sizeBudget)})`);
const playerBytes = ['libfluidsynth.js', 'js-synthesizer.js'].reduce((sum, n) => sum + statSync(join(out, 'player', n)).size, 0);
console.log(`  ${'the synthesizer, on play'.padEnd(28)} ${kib(playerBytes).padStart(11)}`);
console.log(`  ${'the SoundFont, on play'.padEnd(28)} ${kib(statSync(join(out, 'player/soundfont.sf2')).size).padStart(11)}  (${soundFont})`);
if (pageBytes > sizeBudget) fail(`the page is ${kib(pageBytes)}, more than ${kib(sizeBudget)}`);
