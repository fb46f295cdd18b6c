// The page's texts: English as written here, Japanese from the command line's catalogue
// (po/ja.po), of which the build keeps the entries this page uses.
import catalogue from 'page:catalogue';

let texts = null;

// Japanese when the browser's first language is, English otherwise; gives the language chosen.
export function chooseLanguage(languages) {
  const first = String(languages?.[0] ?? '').toLowerCase();
  texts = first === 'ja' || first.startsWith('ja-') ? catalogue : null;
  return texts ? 'ja' : 'en';
}

// Messages of the catalogue end a line with "\n" where the command line prints them.
export function _(text) {
  return (texts?.[text] ?? text).replace(/\n$/, '');
}

// The catalogue's Japanese has one form for every count.
export function ngettext(one, many, count) {
  const forms = texts?.[one];
  if (Array.isArray(forms)) return forms[0].replace(/\n$/, '');
  return (count === 1 ? one : many).replace(/\n$/, '');
}

// Marks a text for the catalogue where it is translated later, by _() on the same text.
export function N_(text) {
  return text;
}

// printf as the command line's messages use it: %s and %d (with l, ll and a width) and %%.
export function format(template, ...values) {
  let next = 0;
  return template.replace(/%(-?\d*)(?:ll|l)?([sd%])/g, (whole, width, kind) => {
    if (kind === '%') return '%';
    const text = String(values[next++]);
    const size = Math.abs(Number(width) || 0);
    return width.startsWith('-') ? text.padEnd(size) : text.padStart(size);
  });
}

// The change in size as the command line gives it: "-31.2%", "+0.4%", "0.0%".
export function sizeChange(before, after) {
  if (before <= 0) return '0.0%';
  const difference = after - before;
  const tenths = Math.floor((Math.abs(difference) * 1000 + Math.floor(before / 2)) / before);
  const sign = tenths === 0 ? '' : difference < 0 ? '-' : '+';
  return `${sign}${Math.floor(tenths / 10)}.${tenths % 10}%`;
}
