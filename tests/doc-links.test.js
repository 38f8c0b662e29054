'use strict';

// Every relative link of the README and of docs/*.md leads somewhere: the file exists, and an
// anchor names a heading of that file (by GitHub's rule: lower case, punctuation dropped, spaces
// as hyphens, a repeated heading numbered).

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..');
const pages = ['README.md', ...fs.readdirSync(path.join(root, 'docs')).filter((name) => name.endsWith('.md')).map((name) => `docs/${name}`)];

function slugOf(title) {
  return title.toLowerCase().replace(/[^\p{L}\p{N}\s_-]/gu, '').replace(/ /g, '-');
}

function anchors(file) {
  const text = fs.readFileSync(file, 'utf8').replace(/^```[\s\S]*?^```$/gm, '');
  const seen = new Map();
  return new Set([...text.matchAll(/^#{1,6} (.+)$/gm)].map(([, title]) => {
    const slug = slugOf(title);
    const count = seen.get(slug) ?? 0;
    seen.set(slug, count + 1);
    return count === 0 ? slug : `${slug}-${count}`;
  }));
}

test('the slugs follow the heading rule', () => {
  assert.equal(slugOf("`ostrel-resampler-native-velisto/wav`"), 'ostrel-resampler-native-velistowav');
  assert.equal(slugOf("The Lagrange engine's frequency response"), 'the-lagrange-engines-frequency-response');
  assert.equal(slugOf('Machine A: first-generation AMD EPYC, 2.0 GHz, AVX2'), 'machine-a-first-generation-amd-epyc-20-ghz-avx2');
});

for (const page of pages) {
  test(`the relative links of ${page} lead somewhere`, () => {
    const text = fs.readFileSync(path.join(root, page), 'utf8').replace(/^```[\s\S]*?^```$/gm, '');
    const broken = [];
    for (const [, target] of text.matchAll(/\]\(([^)\s]+)\)/g)) {
      if (/^[a-z]+:/.test(target)) continue;
      const [file, anchor] = target.split('#');
      const resolved = file === '' ? path.join(root, page) : path.join(root, path.dirname(page), file);
      if (!fs.existsSync(resolved)) broken.push(`${target}: no such file`);
      else if (anchor !== undefined && !anchors(resolved).has(anchor)) broken.push(`${target}: no such heading`);
    }
    assert.deepEqual(broken, []);
  });
}
