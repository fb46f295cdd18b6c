// Reads a gettext catalogue (.po) and finds the texts that a script marks for translation.

// "a\n" as the catalogue writes it: a C string.
function unquote(quoted) {
  return JSON.parse(quoted.replace(/\\([^"\\nt])/g, (whole, c) => (c === "'" ? "'" : whole)));
}

// msgid -> msgstr, or for a plural entry msgid -> [msgstr[0], ...]; untranslated and fuzzy
// entries and the header are left out.
export function parseCatalogue(text) {
  const catalogue = {};
  for (const block of text.split(/\n\s*\n/)) {
    const fields = {};
    let field = null;
    let fuzzy = false;
    for (const line of block.split('\n')) {
      if (line.startsWith('#,') && line.includes('fuzzy')) fuzzy = true;
      if (line.startsWith('#')) continue;
      const start = line.match(/^(msgid|msgid_plural|msgstr(?:\[\d+\])?)\s+(".*")$/);
      if (start) {
        field = start[1];
        fields[field] = unquote(start[2]);
      } else if (field && /^".*"$/.test(line.trim())) {
        fields[field] += unquote(line.trim());
      }
    }
    if (fuzzy || !fields.msgid) continue;
    if ('msgid_plural' in fields) {
      const forms = Object.keys(fields)
        .filter((k) => k.startsWith('msgstr['))
        .sort()
        .map((k) => fields[k]);
      if (forms.every((form) => form !== '')) catalogue[fields.msgid] = forms;
    } else if (fields.msgstr) {
      catalogue[fields.msgid] = fields.msgstr;
    }
  }
  return catalogue;
}

// The first argument of every _('...'), N_('...') and ngettext('...', ...) in a script: the
// texts xgettext takes from it.
export function textsOfScript(source) {
  const texts = [];
  const literal = String.raw`'((?:[^'\\]|\\.)*)'|"((?:[^"\\]|\\.)*)"`;
  const call = new RegExp(String.raw`\b(?:_|N_|ngettext)\(\s*(?:${literal})`, 'g');
  for (const match of source.matchAll(call)) {
    const quoted = match[2] ?? match[1].replace(/\\'/g, "'").replace(/"/g, '\\"');
    texts.push(JSON.parse(`"${quoted}"`));
  }
  return texts;
}
