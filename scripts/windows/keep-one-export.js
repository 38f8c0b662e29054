'use strict';

// Leaves a Windows add-on (a PE DLL) with one named export: napi_register_module_v1. Zig builds
// its libunwind with __declspec(dllexport) on its entry points, which the linker honours in any
// DLL that links it; the unwinder is an internal part of the add-on, and nothing should bind to
// it. The export directory is narrowed in place to the one entry: its function, name and
// ordinal tables start at that entry, one long. Nothing else of the file moves.
//
// Usage: node scripts/windows/keep-one-export.js <file.node> [symbol]

const fs = require('node:fs');

function keepOneExport(file, symbol = 'napi_register_module_v1') {
  const image = fs.readFileSync(file);
  const pe = image.readUInt32LE(0x3c);
  if (image.toString('latin1', pe, pe + 4) !== 'PE\0\0') throw new Error(`${file}: not a PE file`);
  const sectionCount = image.readUInt16LE(pe + 6);
  const optional = pe + 24;
  const optionalSize = image.readUInt16LE(pe + 20);
  if (image.readUInt16LE(optional) !== 0x20b) throw new Error(`${file}: not a PE32+ image`);
  const exportRva = image.readUInt32LE(optional + 112);
  if (exportRva === 0) throw new Error(`${file}: no export table`);

  const sections = [];
  for (let i = 0, at = optional + optionalSize; i < sectionCount; i++, at += 40) {
    sections.push({ rva: image.readUInt32LE(at + 12), size: Math.max(image.readUInt32LE(at + 8), image.readUInt32LE(at + 16)),
      raw: image.readUInt32LE(at + 20) });
  }
  const offset = (rva) => {
    const section = sections.find((s) => rva >= s.rva && rva < s.rva + s.size);
    if (!section) throw new Error(`${file}: RVA 0x${rva.toString(16)} lies in no section`);
    return rva - section.rva + section.raw;
  };

  const directory = offset(exportRva);
  const names = image.readUInt32LE(directory + 24);
  const functionsRva = image.readUInt32LE(directory + 28);
  const namesRva = image.readUInt32LE(directory + 32);
  const ordinalsRva = image.readUInt32LE(directory + 36);
  let kept = -1;
  for (let i = 0; i < names; i++) {
    const name = offset(image.readUInt32LE(offset(namesRva) + 4 * i));
    if (image.toString('latin1', name, image.indexOf(0, name)) === symbol) kept = i;
  }
  if (kept < 0) throw new Error(`${file}: does not export ${symbol}`);
  const functionIndex = image.readUInt16LE(offset(ordinalsRva) + 2 * kept);
  const base = image.readUInt32LE(directory + 16);

  image.writeUInt32LE(base + functionIndex, directory + 16);   // its ordinal stays as it was
  image.writeUInt32LE(1, directory + 20);                      // functions
  image.writeUInt32LE(1, directory + 24);                      // names
  image.writeUInt32LE(functionsRva + 4 * functionIndex, directory + 28);
  image.writeUInt32LE(namesRva + 4 * kept, directory + 32);
  image.writeUInt32LE(ordinalsRva + 2 * kept, directory + 36);
  image.writeUInt16LE(0, offset(ordinalsRva) + 2 * kept);     // the first (only) function
  fs.writeFileSync(file, image);
}

if (require.main === module) {
  const [file, symbol] = process.argv.slice(2);
  if (!file) {
    console.error('usage: node scripts/windows/keep-one-export.js <file.node> [symbol]');
    process.exit(2);
  }
  keepOneExport(file, symbol);
}

module.exports = { keepOneExport };
