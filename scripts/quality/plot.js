'use strict';

// Plot writers: line charts as SVG, level maps as PNG (8-bit RGB, zlib from node itself).

const zlib = require('node:zlib');

const COLOURS = ['#1f5fa8', '#b3412b', '#2e8b3d', '#8a4fb0', '#c98a00', '#00838f', '#555555', '#d6337a'];
const fixed = (v) => v.toFixed(1);

// series: [{ name, points: [{ x, y }] }]; x and y ranges with grid steps.
function lineChart({ title, xLabel, yLabel, x, y, series, width = 860, height = 480 }) {
  const plot = { left: 74, right: width - 190, top: 46, bottom: height - 52 };
  const px = (v) => plot.left + ((plot.right - plot.left) * (v - x.min)) / (x.max - x.min);
  const py = (v) => plot.top + ((plot.bottom - plot.top) * (y.max - Math.min(y.max, Math.max(y.min, v)))) / (y.max - y.min);
  const out = [
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}" font-family="sans-serif">`,
    '<style>.grid{stroke:#dddddd;stroke-width:1}.frame{fill:none;stroke:#444444;stroke-width:1}.label{font-size:12px;fill:#333333}.heading{font-size:15px;font-weight:bold;fill:#111111}</style>',
    '<rect width="100%" height="100%" fill="#ffffff"/>',
    `<text x="${(plot.left + plot.right) / 2}" y="26" class="heading" text-anchor="middle">${title}</text>`,
  ];
  const decimals = (step) => Math.max(0, -Math.floor(Math.log10(step) + 1e-9));
  for (let v = y.min; v <= y.max + 1e-9; v += y.step) {
    out.push(`<line x1="${plot.left}" y1="${fixed(py(v))}" x2="${plot.right}" y2="${fixed(py(v))}" class="grid"/>`);
    out.push(`<text x="${plot.left - 8}" y="${fixed(py(v) + 4)}" class="label" text-anchor="end">${v.toFixed(decimals(y.step))}</text>`);
  }
  for (let v = x.min; v <= x.max + 1e-9; v += x.step) {
    out.push(`<line x1="${fixed(px(v))}" y1="${plot.top}" x2="${fixed(px(v))}" y2="${plot.bottom}" class="grid"/>`);
    out.push(`<text x="${fixed(px(v))}" y="${plot.bottom + 16}" class="label" text-anchor="middle">${v.toFixed(decimals(x.step))}</text>`);
  }
  out.push(`<rect x="${plot.left}" y="${plot.top}" width="${plot.right - plot.left}" height="${plot.bottom - plot.top}" class="frame"/>`);
  out.push(`<text x="${(plot.left + plot.right) / 2}" y="${height - 14}" class="label" text-anchor="middle">${xLabel}</text>`);
  out.push(`<text x="18" y="${(plot.top + plot.bottom) / 2}" class="label" text-anchor="middle" transform="rotate(-90 18 ${(plot.top + plot.bottom) / 2})">${yLabel}</text>`);
  series.forEach((s, i) => {
    const colour = s.colour ?? COLOURS[i % COLOURS.length];
    // A point with y null ends a stretch of the curve.
    const stretches = [[]];
    for (const p of s.points) {
      if (p.y === null) stretches.push([]);
      else if (p.x >= x.min && p.x <= x.max) stretches[stretches.length - 1].push(`${fixed(px(p.x))},${fixed(py(p.y))}`);
    }
    for (const points of stretches) {
      if (points.length) out.push(`<polyline points="${points.join(' ')}" fill="none" stroke="${colour}" stroke-width="1.6"/>`);
    }
    const ly = plot.top + 10 + i * 18;
    out.push(`<line x1="${plot.right + 12}" y1="${ly}" x2="${plot.right + 32}" y2="${ly}" stroke="${colour}" stroke-width="3"/>`);
    out.push(`<text x="${plot.right + 38}" y="${ly + 4}" class="label">${s.name}</text>`);
  });
  out.push('</svg>', '');
  return out.join('\n');
}

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

function png(width, height, rgb) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width * 3 + 1)] = 0;
    rgb.copy(raw, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// dB to colour: black at `floor`, through blue, red and yellow, to white at 0 dB.
function heat(level, floor) {
  const t = Math.min(1, Math.max(0, (level - floor) / -floor));
  const stops = [[0, 0, 0], [20, 30, 140], [180, 30, 60], [250, 200, 40], [255, 255, 255]];
  const at = t * (stops.length - 1);
  const i = Math.min(stops.length - 2, Math.floor(at));
  const f = at - i;
  return stops[i].map((v, k) => Math.round(v + (stops[i + 1][k] - v) * f));
}

// levels[column][row] in dB, row 0 at the bottom; a colour bar on the right.
function levelMap(levels, floor) {
  const columns = levels.length, rows = levels[0].length, bar = 24, gap = 8;
  const width = columns + gap + bar;
  const rgb = Buffer.alloc(width * rows * 3, 255);
  for (let x = 0; x < columns; x++) {
    for (let r = 0; r < rows; r++) {
      const [cr, cg, cb] = heat(levels[x][r], floor);
      const at = ((rows - 1 - r) * width + x) * 3;
      rgb[at] = cr; rgb[at + 1] = cg; rgb[at + 2] = cb;
    }
  }
  for (let r = 0; r < rows; r++) {
    const [cr, cg, cb] = heat(floor * (1 - r / (rows - 1)), floor);
    for (let x = columns + gap; x < width; x++) {
      const at = ((rows - 1 - r) * width + x) * 3;
      rgb[at] = cr; rgb[at + 1] = cg; rgb[at + 2] = cb;
    }
  }
  return png(width, rows, rgb);
}

// The level map as a PNG inside an SVG with axes: input frequency across, output frequency up,
// both in kHz, and the colour bar's levels.
function levelMapChart({ title, png: image, columns, rows, xMax, yMax, floor }) {
  const left = 70, top = 46, width = 760, height = 560;
  const plotWidth = 512, plotHeight = 420, bar = 24, gap = 16;
  const scale = plotWidth / columns;
  const imageWidth = (columns + 8 + bar) * scale;
  const out = [
    `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}" font-family="sans-serif">`,
    '<style>.label{font-size:12px;fill:#333333}.heading{font-size:15px;font-weight:bold;fill:#111111}</style>',
    '<rect width="100%" height="100%" fill="#ffffff"/>',
    `<text x="${width / 2}" y="26" class="heading" text-anchor="middle">${title}</text>`,
    `<image x="${left}" y="${top}" width="${fixed(imageWidth)}" height="${plotHeight}" preserveAspectRatio="none" style="image-rendering:pixelated" xlink:href="data:image/png;base64,${image.toString('base64')}"/>`,
    `<rect x="${left}" y="${top}" width="${plotWidth}" height="${plotHeight}" fill="none" stroke="#444444"/>`,
  ];
  const xStep = xMax > 30 ? 5 : 2, yStep = yMax > 30 ? 5 : 2;
  for (let k = 0; k <= xMax + 1e-9; k += xStep) {
    const px = left + (plotWidth * k) / xMax;
    out.push(`<text x="${fixed(px)}" y="${top + plotHeight + 16}" class="label" text-anchor="middle">${k}</text>`);
  }
  for (let k = 0; k <= yMax + 1e-9; k += yStep) {
    const py = top + plotHeight - (plotHeight * k) / yMax;
    out.push(`<text x="${left - 8}" y="${fixed(py + 4)}" class="label" text-anchor="end">${k}</text>`);
  }
  const barLeft = left + (columns + 8) * scale + gap / 2;
  for (let db = 0; db >= floor; db -= 30) {
    const py = top + (plotHeight * db) / floor;
    out.push(`<text x="${fixed(barLeft + bar * scale + 6)}" y="${fixed(py + 4)}" class="label">${db} dB</text>`);
  }
  out.push(`<text x="${left + plotWidth / 2}" y="${height - 44}" class="label" text-anchor="middle">input tone (kHz)</text>`);
  out.push(`<text x="20" y="${top + plotHeight / 2}" class="label" text-anchor="middle" transform="rotate(-90 20 ${top + plotHeight / 2})">output frequency (kHz)</text>`);
  out.push(`<text x="${left}" y="${height - 18}" class="label">One column per tone: its output spectrum. The diagonal is the tone; all else is alias, image or rounding.</text>`);
  out.push('</svg>', '');
  return out.join('\n');
}

module.exports = { lineChart, levelMap, levelMapChart, png, crc32 };
