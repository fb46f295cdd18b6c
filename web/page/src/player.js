// A/B listening: FluidSynth compiled for the browser plays a source or its result with a
// General MIDI SoundFont. None of it is loaded before the user first presses play: the
// synthesizer is about half a megabyte and the SoundFont several.

let loading = null;

function loadScript(src) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = src;
    script.onload = resolve;
    script.onerror = () => reject(new Error(`${src} could not be loaded`));
    document.head.append(script);
  });
}

// A page opened from its folder (file://) cannot fetch: the user then names the SoundFont.
export class SoundFontMissing extends Error {}

async function fetchSoundFont() {
  let response;
  try {
    response = await fetch('player/soundfont.sf2');
  } catch {
    throw new SoundFontMissing();
  }
  if (!response.ok) throw new SoundFontMissing();
  return response.arrayBuffer();
}

async function load(soundFont) {
  await loadScript('player/libfluidsynth.js');
  await loadScript('player/js-synthesizer.js');
  await globalThis.JSSynth.waitForReady();
  const bytes = soundFont ? await soundFont.arrayBuffer() : await fetchSoundFont();
  const context = new AudioContext();
  const synth = new globalThis.JSSynth.Synthesizer();
  synth.init(context.sampleRate);
  synth.createAudioNode(context, 8192).connect(context.destination);
  await synth.loadSFont(bytes);
  return { context, synth };
}

// The synthesizer with its SoundFont; soundFont is a File the user chose, else the page's own.
function synthesizer(soundFont) {
  loading ??= load(soundFont).catch((error) => {
    loading = null;
    throw error;
  });
  return loading;
}

// Plays bytes from tick on, in place of whatever played.
export async function play(bytes, tick = 0, soundFont = undefined) {
  const { context, synth } = await synthesizer(soundFont);
  await context.resume();
  await stopped(synth);
  await synth.addSMFDataToPlayer(bytes.slice().buffer);
  // Sought before it starts: a seek once it plays gives way to the loading of the file.
  if (tick > 0) synth.seekPlayer(tick);
  await synth.playPlayer();
}

async function stopped(synth) {
  synth.stopPlayer();
  await synth.resetPlayer();
  synth.midiAllSoundsOff(-1);
}

export async function stop() {
  if (!loading) return;
  await stopped((await loading).synth);
}

// Where the player is in the file it plays, in ticks, and the file's length; null when it
// plays nothing (it came to the end, or was stopped).
export async function position() {
  if (!loading) return null;
  const { synth } = await loading;
  if (!synth.isPlayerPlaying()) return null;
  return { tick: await synth.retrievePlayerCurrentTick(), total: await synth.retrievePlayerTotalTicks() };
}
