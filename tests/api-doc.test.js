'use strict';

// docs/api.md is the reference of every entry: each name an entry's declarations export has a
// level-3 heading in that entry's section, and no such heading names anything the entry does not
// export, so the reference and the declarations cannot drift apart. Type-only re-exports are
// named in the section's text instead of getting a heading of their own.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..');
const doc = fs.readFileSync(path.join(root, 'docs', 'api.md'), 'utf8');

// The names a declaration file exports: { declared, typeOnly }, where `declared` holds what it
// declares and the values it re-exports, `typeOnly` what it re-exports as types only.
function exportedNames(source) {
  const declared = new Set();
  const typeOnly = new Set();
  const declaration = /^export\s+(?:declare\s+)?(?:const|function|class|interface|type|enum)\s+([A-Za-z_$][\w$]*)/gm;
  for (const [, name] of source.matchAll(declaration)) declared.add(name);
  for (const [, isType, list] of source.matchAll(/^export\s+(type\s+)?\{([^}]*)\}\s+from/gm)) {
    for (const item of list.split(',').map((entry) => entry.trim()).filter(Boolean)) {
      const name = item.split(/\s+as\s+/).pop().replace(/^type\s+/, '');
      (isType ? typeOnly : declared).add(name);
    }
  }
  return { declared, typeOnly };
}

// The text of the `## \`<entry>\`` section, and the names of its `###` headings (or `####` ones
// under a "### Types"-like heading without a name of its own: those group type declarations).
function section(entry) {
  const start = doc.indexOf(`\n## \`${entry}\`\n`);
  assert.ok(start >= 0, `docs/api.md has a section "## \`${entry}\`"`);
  const end = doc.indexOf('\n## ', start + 1);
  const text = doc.slice(start, end < 0 ? undefined : end);
  const headings = [];
  let grouping = false;
  for (const [, hashes, title] of text.matchAll(/^(###|####) (.+)$/gm)) {
    const name = /^`([A-Za-z_$][\w$]*)/.exec(title)?.[1];
    if (hashes === '###') {
      grouping = name === undefined;
      if (name !== undefined) headings.push(name);
    } else if (grouping && name !== undefined) {
      headings.push(name);
    }
  }
  return { text, headings };
}

const entries = [
  ['ostrel-resampler-native-velisto', 'index.d.ts'],
  ['ostrel-resampler-native-velisto/promises', 'promises.d.ts'],
  ['ostrel-resampler-native-velisto/wav', 'wav.d.ts'],
];

for (const [entry, declarations] of entries) {
  test(`docs/api.md has a heading for each export of lib/${declarations}, and only those`, () => {
    const { declared, typeOnly } = exportedNames(fs.readFileSync(path.join(root, 'lib', declarations), 'utf8'));
    assert.ok(declared.size >= 3, [...declared].join(', '));
    const { text, headings } = section(entry);
    const duplicates = headings.filter((name, index) => headings.indexOf(name) !== index);
    assert.deepEqual(duplicates, [], 'a heading per name, once');
    assert.deepEqual(headings.filter((name) => !declared.has(name)), [], 'headings of names not exported');
    assert.deepEqual([...declared].filter((name) => !headings.includes(name)), [], 'exports without a heading');
    for (const name of typeOnly) assert.match(text, new RegExp(`\`${name}\``), `${name} is named`);
  });
}

test('the ESM declarations add nothing to the CommonJS ones but the default export', () => {
  for (const [file, source] of [['index.d.mts', './index.js'], ['wav.d.mts', './wav.js']]) {
    const statements = fs.readFileSync(path.join(root, 'lib', file), 'utf8').split('\n').filter((line) => /^export /.test(line));
    assert.equal(statements.length, 2, file);
    assert.equal(statements[0], `export * from '${source}';`, file);
    assert.match(statements[1], /^export default [A-Za-z_$][\w$]*;$/, file);
  }
});
