// The files a user drops or chooses: each with the path it has under what was dropped, so
// that a folder's layout can be made again in the zip.

const midiName = /\.(mid|midi|kar|smf)$/i;

// The path as a zip may hold it: no leading slash, no "." or ".." part, forward slashes.
export function safePath(path) {
  const parts = String(path)
    .replaceAll('\\', '/')
    .split('/')
    .filter((part) => part !== '' && part !== '.' && part !== '..');
  return parts.length > 0 ? parts.join('/') : 'unnamed.mid';
}

function readEntries(reader) {
  return new Promise((resolve, reject) => reader.readEntries(resolve, reject));
}

function fileOf(entry) {
  return new Promise((resolve, reject) => entry.file(resolve, reject));
}

// Every MIDI file under a folder, subfolders included; a folder's reader gives its entries
// a part at a time until it gives none.
async function filesUnder(folder, found) {
  const reader = folder.createReader();
  for (let part = await readEntries(reader); part.length > 0; part = await readEntries(reader)) {
    for (const entry of part) {
      if (entry.isDirectory) await filesUnder(entry, found);
      else if (midiName.test(entry.name)) found.push({ path: safePath(entry.fullPath), file: await fileOf(entry) });
    }
  }
}

// A file dropped by itself is taken whatever its name, as the command line takes a file named;
// in a folder only MIDI files are, as the command line's -r takes them.
export async function filesFromDrop(dataTransfer) {
  // The items can be read only while the drop event is handled: take their entries first.
  const entries = Array.from(dataTransfer.items ?? [])
    .filter((item) => item.kind === 'file')
    .map((item) => item.webkitGetAsEntry?.());
  if (entries.length === 0 || entries.some((entry) => !entry)) {
    return Array.from(dataTransfer.files, (file) => ({ path: safePath(file.name), file }));
  }
  const found = [];
  for (const entry of entries) {
    if (entry.isDirectory) {
      // In the order of their paths, as the command line's -r takes them.
      const under = [];
      await filesUnder(entry, under);
      found.push(...under.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0)));
    } else {
      found.push({ path: safePath(entry.fullPath), file: await fileOf(entry) });
    }
  }
  return found;
}

// From a file input; a folder chosen gives paths under the folder's own name.
export function filesFromInput(input) {
  const inFolder = input.hasAttribute('webkitdirectory');
  return Array.from(input.files)
    .filter((file) => !inFolder || midiName.test(file.name))
    .map((file) => ({ path: safePath(file.webkitRelativePath || file.name), file }));
}

// "song.mid", "song (2).mid", ...: a path not yet in taken, which it joins.
export function uniquePath(path, taken) {
  const dot = path.lastIndexOf('.');
  const stem = dot > path.lastIndexOf('/') ? path.slice(0, dot) : path;
  let candidate = path;
  for (let n = 2; taken.has(candidate); ++n) candidate = `${stem} (${n})${path.slice(stem.length)}`;
  taken.add(candidate);
  return candidate;
}
