// What the browser tests read off a screen for readability: the contrast of every shown text
// against what is drawn behind it, from the computed colours (WCAG 2 relative luminance).
// Backgrounds are composed from the text's ancestors up to the first opaque one; a gradient
// counts with each of its colour stops, so the worst part of it is the one judged. Disabled
// controls are left out (the guideline exempts inactive controls).

// Runs in the page: [{ text, name, ratio, need, fg, bg, size, weight }] for every text below its
// need (4.5, or 3 for large text: 24 px, or 18.66 px bold).
function auditInPage(rootSelector) {
  const parse = (s) => {
    const m = /rgba?\(([^)]+)\)/.exec(s);
    if (!m) return null;
    const p = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
    return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
  };
  const over = (top, bottom) => {
    const a = top[3];
    return [0, 1, 2].map((i) => top[i] * a + bottom[i] * (1 - a)).concat(1);
  };
  const lum = (c) => {
    const ch = c.slice(0, 3).map((v) => {
      v /= 255;
      return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
    });
    return 0.2126 * ch[0] + 0.7152 * ch[1] + 0.0722 * ch[2];
  };
  const ratio = (a, b) => {
    const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
    return (x + 0.05) / (y + 0.05);
  };
  const stops = (image) => {
    const out = [];
    const re = /rgba?\([^)]+\)/g;
    let m;
    while ((m = re.exec(image))) out.push(parse(m[0]));
    return out;
  };
  // The colours of one element's own background layers, each given its opacity.
  const layersOf = (n) => {
    const cs = getComputedStyle(n);
    const opacity = Number(cs.opacity);
    const layers = [];
    const color = parse(cs.backgroundColor);
    if (color && color[3] > 0) layers.push([color]);
    const image = cs.backgroundImage;
    if (image && image !== 'none') {
      const s = stops(image).filter((c) => c[3] > 0.02);
      if (s.length) layers.push(s);
    }
    return layers.map((l) => l.map((c) => [c[0], c[1], c[2], c[3] * opacity]));
  };
  // The colours that may be drawn behind `el`: what the page paints under the middle of its box
  // (a sibling drawn behind the text, such as a mark, counts), else its ancestors'.
  const backgrounds = (el) => {
    const box = el.getBoundingClientRect();
    const x = box.left + box.width / 2;
    const y = box.top + box.height / 2;
    let stack = [];
    if (x >= 0 && y >= 0 && x < innerWidth && y < innerHeight) {
      const hits = document.elementsFromPoint(x, y);
      const at = hits.indexOf(el);
      if (at >= 0) stack = hits.slice(at);
    }
    if (!stack.length) for (let n = el; n && n.nodeType === 1; n = n.parentElement) stack.push(n);
    let under = [[18, 15, 46, 1]]; // the page's darkest ground
    for (const n of stack.reverse()) {
      for (const layer of layersOf(n)) {
        const next = [];
        for (const c of layer) for (const b of under) next.push(over(c, b));
        under = next.slice(0, 64);
      }
    }
    return under;
  };
  const root = document.querySelector(rootSelector) || document.body;
  const seen = new Set();
  const out = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let t = walker.nextNode(); t; t = walker.nextNode()) {
    const text = t.textContent.trim();
    const el = t.parentElement;
    if (!text || !el || seen.has(el)) continue;
    seen.add(el);
    const box = el.getBoundingClientRect();
    if (box.width <= 1 || box.height <= 1) continue; // shown to screen readers only
    const cs = getComputedStyle(el);
    if (cs.visibility !== 'visible') continue;
    if (el.closest('[disabled], [aria-disabled="true"], .is-disabled, [aria-hidden="true"], .out')) continue; // a ticket out of play is inactive too
    let alpha = 1;
    for (let n = el; n && n.nodeType === 1; n = n.parentElement) alpha *= Number(getComputedStyle(n).opacity);
    if (alpha < 0.05) continue;
    const fg0 = parse(cs.color);
    if (!fg0) continue;
    const size = parseFloat(cs.fontSize);
    const weight = Number(cs.fontWeight) || 400;
    const large = size >= 24 || (size >= 18.66 && weight >= 700);
    const need = large ? 3 : 4.5;
    let worst = Infinity;
    let worstBg = null;
    for (const bg of backgrounds(el)) {
      const fg = over([fg0[0], fg0[1], fg0[2], fg0[3] * alpha], bg);
      const r = ratio(fg, bg);
      if (r < worst) {
        worst = r;
        worstBg = bg;
      }
    }
    if (worst + 1e-9 < need) {
      const named = el.closest('[data-name]');
      out.push({
        text: text.slice(0, 40),
        name: named ? named.dataset.name : el.id || el.className,
        ratio: Math.round(worst * 100) / 100,
        need,
        fg: cs.color,
        bg: worstBg && `rgb(${worstBg.slice(0, 3).map(Math.round).join(', ')})`,
        size,
        weight,
      });
    }
  }
  return out;
}

// The texts of the page (or of the element matched by `root`) that are too faint to read, once
// the page's entrance animations have ended (a pop-up fading in is judged as it settles).
export async function faintTexts(page, root = 'body') {
  await page.waitForFunction(
    () => document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity),
    null,
    { timeout: 20_000 },
  );
  return page.evaluate(auditInPage, root);
}

export function describe(faint) {
  return faint.map((f) => `"${f.text}" (${f.name}) ${f.ratio}:1 < ${f.need}:1, ${f.fg} on ${f.bg}, ${f.size}px/${f.weight}`).join('\n');
}
