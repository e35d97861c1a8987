// What each part of the program costs a phone: the wasm's sections, and its code grouped by
// namespace (from the link's symbol map), raw and compressed with brotli. Written by the build
// beside the client (build/web/size-report.txt); the first line is printed.
//   node size-report.mjs <quorlani.wasm> <quorlani.js> <symbol map> <report file>
import { readFileSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { brotliCompressSync, constants } from 'node:zlib';

const [wasmFile, jsFile, mapFile, reportFile] = process.argv.slice(2);
const wasm = readFileSync(wasmFile);
const js = readFileSync(jsFile);
const br = (bytes) =>
  brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length } })
    .length;

let at = 8;
const leb = () => {
  let result = 0;
  let shift = 0;
  for (;;) {
    const b = wasm[at++];
    result += (b & 0x7f) * 2 ** shift;
    shift += 7;
    if (!(b & 0x80)) return result;
  }
};
const SECTIONS = ['custom', 'type', 'import', 'function', 'table', 'memory', 'global', 'export', 'start', 'element', 'code', 'data', 'datacount', 'tag'];
const sections = [];
let importedFunctions = 0;
let bodies = [];
while (at < wasm.length) {
  const id = wasm[at++];
  const size = leb();
  const start = at;
  let name = SECTIONS[id] ?? `#${id}`;
  if (id === 0) {
    const len = leb();
    name = 'custom "' + wasm.subarray(at, at + len).toString() + '"';
  }
  if (id === 2) {
    at = start;
    const count = leb();
    for (let i = 0; i < count; i++) {
      for (let s = 0; s < 2; s++) at += leb(); // module and field names
      const kind = wasm[at++];
      if (kind === 0) {
        importedFunctions++;
        leb();
      } else if (kind === 1) {
        at++;
        const flags = leb();
        leb();
        if (flags & 1) leb();
      } else if (kind === 2) {
        const flags = leb();
        leb();
        if (flags & 1) leb();
      } else if (kind === 3) {
        at += 2;
      } else {
        leb();
      }
    }
  }
  if (id === 10) {
    at = start;
    const count = leb();
    for (let i = 0; i < count; i++) {
      const len = leb();
      bodies.push({ index: importedFunctions + i, bytes: wasm.subarray(at, at + len) });
      at += len;
    }
  }
  sections.push({ name, size, bytes: wasm.subarray(start, start + size) });
  at = start + size;
}

// index:name lines; names demangled by c++filt when it is there.
const names = new Map();
try {
  const lines = readFileSync(mapFile, 'utf8').split('\n').filter(Boolean);
  let demangled = lines.map((l) => l.slice(l.indexOf(':') + 1));
  try {
    demangled = execFileSync('c++filt', { input: demangled.join('\n'), maxBuffer: 1 << 28 }).toString().split('\n');
  } catch {}
  // The map escapes bytes outside identifiers as \XX; binaryen names functions it merged.
  const plain = (name) =>
    name.replace(/\\([0-9a-f]{2})/gi, (_, h) => String.fromCharCode(parseInt(h, 16))).replace(/^byn\$mgfn-shared\$/, '');
  lines.forEach((l, i) => names.set(Number(l.slice(0, l.indexOf(':'))), plain(demangled[i] ?? '')));
} catch {}

// quorlani::rules::Ticket::Make(...) -> quorlani::rules; std::__2::vector<...>::push_back -> std.
function groupOf(name) {
  if (!name) return '(unnamed)';
  const n = name.replace(/^(non-virtual thunk to |virtual thunk to )/, '').split('(')[0];
  let depth = 0;
  let plain = '';
  for (const c of n) {
    if (c === '<') depth++;
    else if (c === '>') depth--;
    else if (!depth) plain += c;
  }
  plain = plain.replace(/^.* (?=\S+$)/, ''); // a template function's return type
  const parts = plain.split('::').filter((p) => p !== '(anonymous namespace)' && p !== '__2');
  if (parts.length === 1) return 'libc, runtime, glue';
  if (parts[0] === 'quorlani' && parts.length > 2) return 'quorlani::' + parts[1];
  return parts[0];
}
const groups = new Map();
for (const b of bodies) {
  const g = groupOf(names.get(b.index));
  const e = groups.get(g) ?? { raw: 0, parts: [], count: 0 };
  e.raw += b.bytes.length;
  e.parts.push(b.bytes);
  e.count++;
  groups.set(g, e);
}

const kb = (n) => (n / 1024).toFixed(1).padStart(8) + ' KB';
const out = [];
out.push(`program: wasm ${kb(wasm.length).trim()} (brotli ${kb(br(wasm)).trim()}), js ${kb(js.length).trim()} (brotli ${kb(br(js)).trim()})`);
out.push('', 'wasm sections                       raw      brotli');
for (const s of sections.sort((a, b) => b.size - a.size)) out.push(`  ${s.name.padEnd(28)} ${kb(s.size)} ${kb(br(s.bytes))}`);
out.push('', `code by namespace (${bodies.length} functions)    raw      brotli`);
for (const [g, e] of [...groups].sort((a, b) => b[1].raw - a[1].raw))
  out.push(`  ${(g + ` (${e.count})`).padEnd(28)} ${kb(e.raw)} ${kb(br(Buffer.concat(e.parts)))}`);
out.push('', 'largest functions');
for (const b of [...bodies].sort((a, b) => b.bytes.length - a.bytes.length).slice(0, 25))
  out.push(`  ${kb(b.bytes.length)}  ${(names.get(b.index) ?? '#' + b.index).slice(0, 140)}`);
writeFileSync(reportFile, out.join('\n') + '\n');
console.log(out[0] + ` — ${reportFile}`);
