"use strict";
// The page's script: reads the data block, draws each data set as an SVG chart
// (a waterfall of many scans also as a colour map above it), and answers zoom,
// reset, hover, the scale switch and the toggles.
const DATA = JSON.parse(document.getElementById("nqx-data").textContent);
const PALETTE = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                 "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"];
// viridis, from low to high: lightness grows evenly, and readers with a
// colour vision deficiency tell it apart too.
const VIRIDIS = [[68, 1, 84], [72, 24, 106], [71, 45, 123], [66, 64, 134], [59, 82, 139], [51, 99, 141],
                 [44, 114, 142], [38, 130, 142], [33, 145, 140], [31, 160, 136], [40, 174, 128], [63, 188, 115],
                 [94, 201, 98], [132, 212, 75], [173, 220, 48], [216, 226, 25], [253, 231, 37]];
const NO_VALUE = [217, 217, 217];  // grey, which the colour map has no other use for
// Signed values: blue through white to red, symmetric about zero.
const BLUE_WHITE_RED = [[5, 48, 97], [33, 102, 172], [67, 147, 195], [146, 197, 222], [209, 229, 240], [247, 247, 247],
                        [253, 219, 199], [244, 165, 130], [214, 96, 77], [178, 24, 43], [103, 0, 31]];
const NO_SIGNED_VALUE = [96, 96, 96];  // a grey that the signed scale has no other use for
const SVGNS = "http://www.w3.org/2000/svg";
const FLOAT_MAX = 3.4028234663852886e38;
const MOST_DECIBELS_IN_COLOUR = 100;  // below the highest value a map tells apart
const MARKER_SPACING = 8;             // pixels between points, at least, for markers

function decode(text, single) {
  const bytes = Uint8Array.from(atob(text), c => c.charCodeAt(0));
  const view = new DataView(bytes.buffer);
  const size = single ? 4 : 8;
  const out = new Float64Array(bytes.length / size);
  for (let i = 0; i < out.length; i++) {
    out[i] = single ? view.getFloat32(i * 4, true) : view.getFloat64(i * 8, true);
  }
  return out;
}

// Decibels of a value as the SVG charts take them: 10·log10 of the
// magnitude of powers, 20·log10 of other magnitudes, against the plot's
// reference (db_value, 1 when not given); -Infinity for 0.
function decibels(plot, v) {
  if (isNaN(v)) return NaN;
  const m = Math.abs(v);
  return m > 0 ? (plot.power ? 10 : 20) * Math.log10(m / (plot.db_value || 1)) : -Infinity;
}

// The shortest text that reads back as the value (as a float when single).
function exact(v, single) {
  if (!isFinite(v)) return String(v);
  if (!single) return String(v);
  for (let p = 1; p <= 9; p++) {
    const t = Number(v.toPrecision(p));
    if (Math.fround(t) === v) return String(t);
  }
  return String(v);
}

function short(v) { return isFinite(v) ? String(Number(v.toPrecision(7))) : String(v); }

// A value a chart can draw: finite and within the float range. One that is
// infinite or beyond it is a gap, and the chart says how many there are.
function drawable(v) { return isFinite(v) && Math.abs(v) <= FLOAT_MAX; }

function colour(i, n) {
  if (n <= PALETTE.length) return PALETTE[i];
  const t = n > 1 ? i / (n - 1) : 0;
  const c = [30 + 200 * t, 90 + 60 * Math.sin(t * Math.PI), 220 - 190 * t].map(Math.round);
  return "rgb(" + c.join(",") + ")";
}

// The colour map's colour of t from 0 (lowest) to 1 (highest).
function mapColour(t) {
  const at = Math.min(Math.max(t, 0), 1) * (VIRIDIS.length - 1);
  const i = Math.min(Math.floor(at), VIRIDIS.length - 2), f = at - i;
  return VIRIDIS[i].map((c, k) => Math.round(c + f * (VIRIDIS[i + 1][k] - c)));
}

// Of two values that one pixel stands for, the one it shows: the highest, of
// signed values the one of largest magnitude.
function showsOver(value, shown, signed) {
  if (isNaN(shown)) return true;
  return signed ? Math.abs(value) > Math.abs(shown) : value > shown;
}

// The colour of a signed value from 0 (the most negative) through 0.5 (zero) to 1.
function divergingColour(t) {
  const at = Math.min(Math.max(t, 0), 1) * (BLUE_WHITE_RED.length - 1);
  const i = Math.min(Math.floor(at), BLUE_WHITE_RED.length - 2), f = at - i;
  return BLUE_WHITE_RED[i].map((c, k) => Math.round(c + f * (BLUE_WHITE_RED[i + 1][k] - c)));
}

function niceStep(range) {
  const raw = range / 6, power = Math.pow(10, Math.floor(Math.log10(raw)));
  for (const m of [1, 2, 5]) if (m * power >= raw) return m * power;
  return 10 * power;
}

function superscript(e) {
  const digits = "\u2070\u00b9\u00b2\u00b3\u2074\u2075\u2076\u2077\u2078\u2079";
  return (e < 0 ? "\u207b" : "") + String(Math.abs(e)).split("").map(d => digits[Number(d)]).join("");
}

// m × 10^e as a label: "10⁻⁷", "2×10⁻⁷".
function powerText(m, e) { return (m === 1 ? "" : m + "\u00d7") + "10" + superscript(e); }

// A tick's text: six digits, with a power of ten where a number would need
// an exponent ("10⁻⁷", not "1e-7").
function tickText(v) {
  const text = String(Number(v.toPrecision(6)));
  const at = text.indexOf("e");
  if (at < 0) return text;
  const mantissa = text.slice(0, at), e = Number(text.slice(at + 1));
  const negative = mantissa.startsWith("-");
  return (negative ? "\u2212" : "") + powerText(negative ? mantissa.slice(1) : mantissa, e).replace(/^1\u00d7/, "");
}

function bandText(v) { return Math.abs(v) >= 1000 ? tickText(v / 1000) + "k" : tickText(v); }

function linearTicks(lo, hi) {
  const step = niceStep(hi - lo), ticks = [];
  if (!(step > 0) || !isFinite(step)) return [{at: lo, text: tickText(lo)}, {at: hi, text: tickText(hi)}];
  for (let n = Math.ceil(lo / step - 1e-9); n * step <= hi + step * 1e-9 && ticks.length < 40; n++) {
    const v = Math.abs(n * step) < step * 1e-9 ? 0 : n * step;
    ticks.push({at: v, text: tickText(v)});
  }
  return ticks;
}

// Decades from lo to hi, with 2 and 5 between them over few decades, minor
// ticks at 2 to 9 times each decade over a few more; all decades as powers of
// ten once one of them needs it.
function logTicks(lo, hi) {
  const ticks = [], span = Math.log10(hi / lo);
  const fine = span < 2.5, minors = span <= 6;
  const powers = lo < 1e-4 * (1 - 1e-9) || hi >= 1e6 * (1 - 1e-9);
  const first = Math.floor(Math.log10(lo)), last = Math.ceil(Math.log10(hi));
  const every = Math.max(1, Math.floor((last - first) / 8));
  for (let e = first; e <= last && ticks.length < 120; e++) {
    for (let m = 1; m <= 9; m++) {
      const t = m * Math.pow(10, e);
      if (t < lo * (1 - 1e-9) || t > hi * (1 + 1e-9)) continue;
      const major = m === 1 || (fine && (m === 2 || m === 5));
      if (major) {
        const labelled = m > 1 || e % every === 0;
        ticks.push({at: t, text: labelled ? (powers ? powerText(m, e) : tickText(t)) : ""});
      } else if (minors) {
        ticks.push({at: t, text: "", minor: true});
      }
    }
  }
  return ticks;
}

// Phases in degrees with each jump of more than 180 degrees taken as a turn;
// points without a phase are passed over.
function unwrapped(phases) {
  const out = Float64Array.from(phases);
  let turns = 0, last = NaN;
  for (let i = 0; i < out.length; i++) {
    if (!isFinite(out[i])) continue;
    if (isFinite(last)) turns -= 360 * Math.round((out[i] + turns - last) / 360);
    out[i] += turns;
    last = out[i];
  }
  return out;
}

function el(tag, attributes, text) {
  const e = document.createElement(tag);
  for (const k in attributes || {}) e.setAttribute(k, attributes[k]);
  if (text !== undefined) e.textContent = text;
  return e;
}

// Radio buttons of one group; `onChange` gets the value chosen.
function choices(name, options, chosen, onChange) {
  const span = el("span", {"class": "choices"});
  for (const [value, text, cls] of options) {
    const label = el("label"), input = el("input", {"type": "radio", "name": name, "value": value, "class": cls});
    input.checked = value === chosen;
    input.addEventListener("change", () => { if (input.checked) onChange(value); });
    label.append(input, " " + text);
    span.appendChild(label);
  }
  return span;
}

function escapeXml(s) {
  return String(s).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

class Chart {
  constructor(plot, root) {
    this.plot = plot;
    this.bands = plot.x_scale === "bands";
    this.logX = plot.x_scale === "logarithmic";
    this.x = decode(plot.x, false);
    this.lines = plot.lines.map(line => ({
      name: line.name, single: line.single, values: decode(line.values, line.single),
      x: line.x ? decode(line.x, false) : this.x, scan: line.scan, vector: line.vector,
      stride: line.per_point * (plot.complex ? 2 : 1), shown: true}));
    for (const line of this.lines) {
      line.notDrawn = 0;
      for (let i = plot.first; i <= plot.last; i++) {
        const v = this.raw(line, i);
        if (!isNaN(v) && !drawable(v)) line.notDrawn++;
      }
    }
    this.scale = plot.scale;  // "linear", "log" or "db"
    this.unwrap = plot.unwrap;
    this.monotonic = true;
    for (let i = plot.first + 1; i <= plot.last; i++) if (!(this.x[i] > this.x[i - 1])) this.monotonic = false;
    if (this.lines.some(line => line.x !== this.x)) this.monotonic = false;  // each its own x
    this.width = 960;
    // A colour map's bar stands right of the plots.
    const right = plot.map ? 110 : 20;
    this.box = {left: 84, top: 16, width: 960 - 84 - right, height: 300};
    this.phaseBox = plot.complex ? {left: 84, top: 16 + 300 + 34, width: this.box.width, height: 150} : null;
    this.height = (plot.complex ? this.phaseBox.top + this.phaseBox.height : this.box.top + this.box.height) + 44;
    this.build(root);
    if (plot.map) this.map = new ColourMap(this);
    this.reset();
  }

  // Axis units of point i: its band slot, or its x value.
  at(i, line) { return this.bands ? i : (line ? line.x : this.x)[i]; }

  // The magnitude of point i, or its signed value for time data.
  raw(line, i) {
    const at = i * line.stride, v = line.values[at];
    if (this.plot.complex) return Math.hypot(v, line.values[at + 1]);
    return this.plot.signed ? v : Math.abs(v);
  }

  // The same where it can be drawn, else NaN.
  value(line, i) {
    const v = this.raw(line, i);
    return drawable(v) ? v : NaN;
  }

  // No phase (NaN, nothing drawn) where the magnitude is 0.
  phase(line, i) {
    if (this.unwrap) {
      if (!line.unwrapped) {
        line.unwrapped = unwrapped(Array.from({length: line.values.length / line.stride}, (_, j) => this.wrappedPhase(line, j)));
      }
      return line.unwrapped[i];
    }
    return this.wrappedPhase(line, i);
  }

  wrappedPhase(line, i) {
    const at = i * line.stride, re = line.values[at], im = line.values[at + 1];
    if (re === 0 && im === 0) return NaN;
    return Math.atan2(im, re) * 180 / Math.PI;
  }

  phaseText(line, i) {
    const phase = this.phase(line, i);
    return isFinite(phase) ? "phase " + short(phase) + "\u00b0" : "no phase";
  }

  // The value as drawn: in decibels (-Infinity for 0, below every axis), on a
  // log axis (-Infinity for 0 and below), or as it is.
  drawn(line, i) { return this.scaled(this.value(line, i)); }

  scaled(v) {
    if (isNaN(v)) return NaN;
    if (this.scale === "db") return decibels(this.plot, v);
    if (this.scale === "log") return v > 0 ? v : -Infinity;
    return v;
  }

  build(root) {
    const p = this.plot;
    this.section = el("section", {"class": "plot", "id": "plot-" + p.data_header});
    this.section.appendChild(el("h2", {}, p.title));
    this.top = el("div");  // the colour map goes here
    this.section.appendChild(this.top);
    const controls = el("div", {"class": "controls"});
    const reset = el("button", {"type": "button", "class": "reset"}, "Reset zoom");
    reset.addEventListener("click", () => this.reset());
    const scales = choices("scale-" + p.data_header,
                           [["linear", "linear", "linear"], ["log", "log y", "log"], ["db", p.db_reference, "db"]],
                           this.scale, value => { this.scale = value; this.yFixed = null; this.draw(); });
    controls.append(reset, scales);
    if (p.complex) {
      const label = el("label");
      const box = el("input", {"type": "checkbox", "class": "unwrap"});
      box.checked = this.unwrap;
      box.addEventListener("change", () => { this.unwrap = box.checked; this.draw(); });
      label.append(box, " unwrap phase");
      controls.appendChild(label);
    }
    controls.appendChild(el("span", {"class": "muted"}, "drag across the chart to zoom in x, drag a box to zoom in x and y"));
    this.section.appendChild(controls);
    if (this.lines.length > 1) {
      this.toggles = el("div", {"class": "lines"});
      const all = el("button", {"type": "button"}, "all"), none = el("button", {"type": "button"}, "none");
      all.addEventListener("click", () => this.showAll(true));
      none.addEventListener("click", () => this.showAll(false));
      this.toggles.append(all, none);
      this.boxes = this.lines.map((line, k) => {
        const label = el("label"), box = el("input", {"type": "checkbox", "class": "line-toggle"});
        box.checked = true;
        box.addEventListener("change", () => { line.shown = box.checked; this.draw(); });
        const swatch = el("span", {"class": "swatch"});
        swatch.style.background = colour(k, this.lines.length);
        label.append(box, swatch, line.name);
        this.toggles.appendChild(label);
        return box;
      });
      this.section.appendChild(this.toggles);
    }
    this.note = el("div", {"class": "note"});
    this.section.appendChild(this.note);
    this.svg = document.createElementNS(SVGNS, "svg");
    this.svg.setAttribute("class", "chart");
    this.svg.setAttribute("width", this.width);
    this.svg.setAttribute("height", this.height);
    this.section.appendChild(this.svg);
    this.readout = el("div", {"class": "readout"}, "Point at the chart to read the values of a point.");
    this.section.appendChild(this.readout);
    root.appendChild(this.section);
    this.svg.addEventListener("mousedown", e => this.press(e));
    this.svg.addEventListener("mousemove", e => this.move(e));
    this.svg.addEventListener("mouseup", e => this.release(e));
    this.svg.addEventListener("mouseleave", () => { this.dragFrom = null; this.hideMarker(); });
  }

  showAll(shown) {
    this.lines.forEach((line, k) => { line.shown = shown; this.boxes[k].checked = shown; });
    this.draw();
  }

  // Only the lines of one scan of one vector, as beneath a colour map.
  showScan(scan, vector) {
    this.lines.forEach((line, k) => {
      line.shown = line.scan === scan && line.vector === vector;
      if (this.boxes) this.boxes[k].checked = line.shown;
    });
    this.yFixed = null;
    this.draw();
  }

  reset() {
    const p = this.plot;
    this.yFixed = null;
    if (this.bands) {
      this.lo = p.first - 0.5;
      this.hi = p.last + 0.5;
    } else {
      this.lo = Infinity; this.hi = -Infinity;
      for (let i = p.first; i <= p.last; i++) for (const line of this.lines) {
        const x = line.x[i];
        if (!isFinite(x) || (this.logX && !(x > 0))) continue;
        this.lo = Math.min(this.lo, x); this.hi = Math.max(this.hi, x);
      }
      if (!(this.lo < this.hi)) {
        const c = isFinite(this.lo) ? this.lo : 1;
        this.lo = this.logX ? c / 10 : c - 1; this.hi = this.logX ? c * 10 : c + 1;
      }
    }
    this.draw();
  }

  // The points i whose x lies in the shown range.
  range() {
    const p = this.plot;
    if (this.bands) return [Math.max(p.first, Math.ceil(this.lo)), Math.min(p.last, Math.floor(this.hi))];
    if (!this.monotonic) {
      // The first and last point that lies in the range on any line.
      const inside = i => this.lines.some(line => line.x[i] >= this.lo && line.x[i] <= this.hi);
      let a = p.first, b = p.last;
      while (a <= b && !inside(a)) a++;
      while (b >= a && !inside(b)) b--;
      return [a, b];
    }
    let a = p.first, b = p.last;
    while (a <= b && this.x[a] < this.lo) a++;
    while (b >= a && this.x[b] > this.hi) b--;
    return [a, b];
  }

  xPixel(v) {
    const f = this.logX ? (Math.log10(v) - Math.log10(this.lo)) / (Math.log10(this.hi) - Math.log10(this.lo))
                        : (v - this.lo) / (this.hi - this.lo);
    return this.box.left + f * this.box.width;
  }

  xValue(px) {
    const f = (px - this.box.left) / this.box.width;
    return this.logX ? Math.pow(10, Math.log10(this.lo) + f * (Math.log10(this.hi) - Math.log10(this.lo)))
                     : this.lo + f * (this.hi - this.lo);
  }

  // The y axis over the finite values shown, lo to hi: in decades on a log
  // axis (at most 15), else in whole steps, from 0 for magnitudes.
  yAxis(lo, hi) {
    const log = this.scale === "log";
    if (this.yFixed) {
      const [low, high] = this.yFixed;
      return {lo: low, hi: high, log: log, ticks: log ? logTicks(low, high) : linearTicks(low, high)};
    }
    if (log) {
      if (!(lo > 0 && hi > 0)) { lo = 0.1; hi = 1; }
      const top = Math.ceil(Math.log10(hi) - 1e-9);
      let bottom = Math.max(Math.floor(Math.log10(lo) + 1e-9), top - 15);
      if (bottom >= top) bottom = top - 1;
      const low = Math.pow(10, bottom), high = Math.pow(10, top);
      return {lo: low, hi: high, log: true, ticks: logTicks(low, high)};
    }
    const db = this.scale === "db";
    if (!isFinite(lo) || !isFinite(hi)) { lo = 0; hi = db ? 0 : 1; }
    if (db) lo = Math.max(lo, hi - 200);
    else if (!this.plot.signed) { lo = Math.min(lo, 0); hi = Math.max(hi, 0); }
    if (lo === hi) { const pad = db ? 10 : (lo === 0 ? 1 : Math.abs(lo) / 2); if (lo !== 0 || db || this.plot.signed) lo -= pad; hi += pad; }
    const step = niceStep(hi - lo);
    const lowest = lo;
    lo = Math.floor(lo / step + 1e-9) * step; hi = Math.ceil(hi / step - 1e-9) * step;
    if (db && lowest - lo < step / 2) lo -= step;  // the lowest value stays above the bottom
    return {lo: lo, hi: hi, log: false, ticks: linearTicks(lo, hi)};
  }

  // Unwrapped phases need an axis of their own: steps of 90 degrees times a
  // power of two.
  phaseAxis(shown, a, b) {
    if (!this.unwrap) return {lo: -180, hi: 180, log: false, ticks: [-180, -90, 0, 90, 180].map(v => ({at: v, text: String(v)}))};
    let lo = Infinity, hi = -Infinity;
    for (const [line] of shown) for (let i = a; i <= b; i++) {
      const v = this.phase(line, i);
      if (isFinite(v)) { lo = Math.min(lo, v); hi = Math.max(hi, v); }
    }
    if (!(lo <= hi)) { lo = -180; hi = 180; }
    let step = 90;
    while ((hi - lo) / step > 8) step *= 2;
    lo = Math.floor(lo / step) * step; hi = Math.max(Math.ceil(hi / step) * step, lo + step);
    const ticks = [];
    for (let v = lo; v <= hi + 1e-9; v += step) ticks.push({at: v, text: String(v)});
    return {lo: lo, hi: hi, log: false, ticks: ticks};
  }

  draw() {
    const p = this.plot, [a, b] = this.range();
    this.shownRange = [a, b];
    const shown = this.lines.map((line, k) => [line, k]).filter(([line]) => line.shown);
    let lowest = Infinity, highest = -Infinity;
    for (const [line] of shown) {
      for (let i = a; i <= b; i++) {
        const v = this.drawn(line, i);
        if (!isFinite(v)) continue;
        if (v < lowest) lowest = v;
        if (v > highest) highest = v;
      }
    }
    this.y = this.yAxis(lowest, highest);
    this.clipped = 0;
    this.pointsPerColumn = 1;
    let svg = this.clips();
    svg += this.frame(this.box, this.y, this.scale === "db" ? p.y_label_db : p.y_label, true);
    for (const [line, k] of shown) {
      svg += this.bands ? this.barsOf(line, k, this.box, this.y, i => this.drawn(line, i))
                        : this.pathOf(line, k, this.box, this.y, i => this.drawn(line, i));
    }
    if (this.phaseBox) {
      const phaseAxis = this.phaseAxis(shown, a, b);
      svg += this.frame(this.phaseBox, phaseAxis, this.unwrap ? "Phase, unwrapped (degrees)" : "Phase (degrees)", true);
      for (const [line, k] of shown) {
        svg += this.bands ? this.barsOf(line, k, this.phaseBox, phaseAxis, i => this.phase(line, i))
                          : this.pathOf(line, k, this.phaseBox, phaseAxis, i => this.phase(line, i), !this.unwrap);
      }
    }
    svg += '<text x="' + (this.box.left + this.box.width / 2) + '" y="' + (this.height - 10) +
           '" text-anchor="middle" font-size="12">' + escapeXml(p.x_label) + '</text>';
    svg += '<g class="marker"></g><rect class="selection" x="0" y="0" width="0" height="0" fill="#1f77b4" fill-opacity="0.15" visibility="hidden"/>';
    this.svg.innerHTML = svg;
    this.svg.setAttribute("data-drawn-lines", String(shown.length));
    this.writeNote(shown);
    if (this.map) this.map.draw();
  }

  // What the chart does not show as it is: gaps and clipped points.
  writeNote(shown) {
    const gaps = shown.reduce((n, [line]) => n + line.notDrawn, 0), parts = [];
    if (this.map && this.map.view === "map" && shown.length === 1) parts.push("beneath the map: " + shown[0][0].name);
    if (gaps > 0) parts.push(gaps + (gaps === 1 ? " value" : " values") + " infinite or beyond the float range, drawn as gaps");
    if (this.clipped > 0) parts.push("\u25be " + this.clipped + (this.clipped === 1 ? " point" : " points") + " below the axis, drawn on its bottom");
    if (this.pointsPerColumn > 1) {
      parts.push("up to " + this.pointsPerColumn + " points a pixel column, drawn from their lowest to their highest value");
    }
    this.note.textContent = parts.join("; ");
  }

  // The id of a clip path around a panel, so that points beyond the shown
  // range (x values that go back and forth) stay inside it.
  clipOf(box) { return "clip-" + this.plot.data_header + (box === this.box ? "-main" : "-phase"); }

  clips() {
    let s = "<defs>";
    for (const box of [this.box, this.phaseBox]) {
      if (!box) continue;
      s += '<clipPath id="' + this.clipOf(box) + '"><rect x="' + box.left + '" y="' + box.top + '" width="' +
           box.width + '" height="' + box.height + '"/></clipPath>';
    }
    return s + "</defs>";
  }

  // Clamped into the panel; lines pass `free`, the clip path cuts them at its edges
  // (a clamped line would look like a signal at its limit).
  yPixel(box, axis, v, free) {
    const c = free ? v : Math.min(Math.max(v, axis.lo), axis.hi);
    const f = axis.log ? (Math.log10(c) - Math.log10(axis.lo)) / (Math.log10(axis.hi) - Math.log10(axis.lo))
                       : (c - axis.lo) / (axis.hi - axis.lo);
    return box.top + box.height - f * box.height;
  }

  frame(box, axis, label, xLabels) {
    let s = '<g font-size="11" font-family="sans-serif">';
    const bottom = box.top + box.height;
    for (const t of this.xTicks()) {
      const px = this.xPixel(t.at);
      if (!t.minor) s += '<line x1="' + px + '" y1="' + box.top + '" x2="' + px + '" y2="' + bottom + '" stroke="#e4e4e4"/>';
      s += '<line x1="' + px + '" y1="' + bottom + '" x2="' + px + '" y2="' + (bottom + (t.minor ? 3 : 5)) + '" stroke="black"/>';
      if (xLabels && t.text) s += '<text x="' + px + '" y="' + (bottom + 17) + '" text-anchor="middle">' + t.text + '</text>';
    }
    for (const t of axis.ticks) {
      const py = this.yPixel(box, axis, t.at);
      if (!t.minor) s += '<line x1="' + box.left + '" y1="' + py + '" x2="' + (box.left + box.width) + '" y2="' + py + '" stroke="#e4e4e4"/>';
      s += '<line class="' + (t.minor ? "minor-tick" : "tick") + '" x1="' + (box.left - (t.minor ? 3 : 5)) + '" y1="' + py + '" x2="' + box.left + '" y2="' + py + '" stroke="black"/>';
      if (t.text) s += '<text class="y-tick" x="' + (box.left - 7) + '" y="' + (py + 4) + '" text-anchor="end">' + t.text + '</text>';
    }
    s += '<rect class="frame" x="' + box.left + '" y="' + box.top + '" width="' + box.width + '" height="' + box.height + '" fill="none" stroke="black"/>';
    const cy = box.top + box.height / 2;
    s += '<text x="16" y="' + cy + '" text-anchor="middle" transform="rotate(-90 16 ' + cy + ')" font-size="12">' + escapeXml(label) + '</text>';
    return s + '</g>';
  }

  xTicks() {
    if (this.bands) {
      const [a, b] = this.range();
      const every = Math.max(1, Math.ceil((b - a + 1) * 40 / this.box.width));
      const ticks = [];
      for (let i = a; i <= b; i++) ticks.push({at: i, text: (i - a) % every === 0 ? bandText(this.plot.band_centres[i]) : ""});
      return ticks;
    }
    return this.logX ? logTicks(this.lo, this.hi) : linearTicks(this.lo, this.hi);
  }

  // A point below the axis, drawn on its bottom: a small triangle that points down.
  clippedMark(px, bottom, k) {
    this.clipped++;
    return '<path class="clipped" fill="' + colour(k, this.lines.length) + '" d="M' + px.toFixed(2) + ',' + bottom + ' l-3.5,-6 h7 z"/>';
  }

  // A line through the shown points; with more points than pixel columns each
  // column keeps its first, lowest, highest and last value: the line runs
  // over the range of the points it stands for. A point below the
  // axis is drawn on its bottom and marked; points far apart get markers.
  pathOf(line, k, box, axis, valueOf, wraps) {
    const [a, b] = this.shownRange;
    const markers = b > a && box.width / (b - a + 1) >= MARKER_SPACING, bottom = box.top + box.height;
    let d = "", marks = "", pen = false, column = null, marked = null, first, low, high, last, cx, inColumn = 0;
    const add = v => { d += (pen ? "L" : "M") + cx.toFixed(2) + "," + this.yPixel(box, axis, v, true).toFixed(2); pen = true; };
    const flush = () => {
      if (column === null) return;
      add(first); if (low !== first) add(low); if (high !== low) add(high); if (last !== high) add(last);
      column = null;
    };
    for (let i = a; i <= b; i++) {
      const x = this.at(i, line), raw = valueOf(i);
      const below = raw === -Infinity || raw < axis.lo;
      const v = below ? axis.lo : raw;
      if (!isFinite(v) || !isFinite(x) || (this.logX && !(x > 0))) { flush(); pen = false; continue; }
      const px = this.xPixel(x), here = Math.floor(px);
      if (below) {
        if (here !== marked) marks += this.clippedMark(px, bottom, k);
        marked = here;
      } else if (markers && v <= axis.hi) {
        marks += '<circle class="point" cx="' + px.toFixed(2) + '" cy="' + this.yPixel(box, axis, v).toFixed(2) + '" r="2.5"/>';
      }
      if (here !== column) {
        // A phase that jumps from one end of the axis to the other between columns.
        const wrapped = wraps && column !== null && Math.abs(v - last) > 180;
        flush();
        if (wrapped) pen = false;
        column = here; cx = px; first = low = high = last = v; inColumn = 1;
      }
      else {
        low = Math.min(low, v); high = Math.max(high, v); last = v;
        this.pointsPerColumn = Math.max(this.pointsPerColumn, ++inColumn);
      }
    }
    flush();
    if (!d) return marks;
    return '<path class="line" fill="none" stroke-width="1.3" clip-path="url(#' + this.clipOf(box) + ')" stroke="' +
           colour(k, this.lines.length) + '" d="' + d + '"/><g fill="' + colour(k, this.lines.length) + '">' + marks + '</g>';
  }

  barsOf(line, k, box, axis, valueOf) {
    const [a, b] = this.shownRange;
    const shown = this.lines.filter(l => l.shown), n = shown.length, at = shown.indexOf(line);
    const slot = box.width / (this.hi - this.lo), width = slot * 0.8 / n, bottom = box.top + box.height;
    // From 0 where the axis holds it; decibels and log axes from the bottom.
    const fromZero = !axis.log && !(this.scale === "db" && box === this.box) && axis.lo <= 0 && axis.hi >= 0;
    const base = this.yPixel(box, axis, fromZero ? 0 : axis.lo);
    let s = '<g class="bars" fill="' + colour(k, this.lines.length) + '">';
    for (let i = a; i <= b; i++) {
      const v = valueOf(i), left = this.xPixel(i) - slot * 0.4 + width * at;
      if (v === -Infinity || v < axis.lo) { s += this.clippedMark(left + width / 2, bottom, k); continue; }
      if (!isFinite(v)) continue;
      const top = this.yPixel(box, axis, v);
      s += '<rect class="bar" x="' + left.toFixed(2) + '" y="' + Math.min(top, base).toFixed(2) + '" width="' + width.toFixed(2) + '" height="' + Math.abs(base - top).toFixed(2) + '"/>';
    }
    return s + '</g>';
  }

  pointerX(e) { return e.clientX - this.svg.getBoundingClientRect().left; }

  inside(px) { return px >= this.box.left && px <= this.box.left + this.box.width; }

  pointerY(e) { return e.clientY - this.svg.getBoundingClientRect().top; }

  press(e) {
    const px = this.pointerX(e), py = this.pointerY(e);
    if (this.inside(px)) { this.dragFrom = px; this.dragFromY = py; }
  }

  // The pointer's place clamped into the main panel.
  clamped(e) {
    const b = this.box;
    return [Math.min(Math.max(this.pointerX(e), b.left), b.left + b.width),
            Math.min(Math.max(this.pointerY(e), b.top), b.top + b.height)];
  }

  // Zooms x into the pixel columns from..to when they span a few.
  zoomX(from, to) {
    const lo = this.xValue(Math.min(from, to)), hi = this.xValue(Math.max(from, to));
    if (!this.bands || Math.floor(hi + 0.5) - Math.ceil(lo - 0.5) >= 1) {
      this.lo = this.bands ? Math.round(lo) - 0.5 : lo;
      this.hi = this.bands ? Math.round(hi) + 0.5 : hi;
    }
  }

  // A drag across the chart zooms into the x range it spans; one that also
  // spans some height inside the main panel zooms into that y range too.
  release(e) {
    const from = this.dragFrom, fromY = this.dragFromY;
    this.dragFrom = null;
    const sel = this.svg.querySelector(".selection");
    if (sel) sel.setAttribute("visibility", "hidden");
    if (from === null || from === undefined) return;
    const [to, toY] = this.clamped(e);
    const inMain = fromY >= this.box.top && fromY <= this.box.top + this.box.height;
    const tall = inMain && Math.abs(toY - fromY) >= 10, wide = Math.abs(to - from) >= 4;
    if (!wide && !tall) return;
    if (wide) this.zoomX(from, to);
    if (tall) this.yFixed = [this.yValue(Math.max(fromY, toY)), this.yValue(Math.min(fromY, toY))];
    this.draw();
  }

  yValue(py) {
    const b = this.box, f = (b.top + b.height - py) / b.height;
    if (this.y.log) return Math.pow(10, Math.log10(this.y.lo) + f * (Math.log10(this.y.hi) - Math.log10(this.y.lo)));
    return this.y.lo + f * (this.y.hi - this.y.lo);
  }

  // The shown point nearest to pixel column px.
  nearest(px) {
    const [a, b] = this.shownRange;
    if (a > b) return -1;
    const x = this.xValue(px);
    if (this.bands) return Math.min(b, Math.max(a, Math.round(x)));
    let best = a;
    if (this.monotonic) {
      let lo = a, hi = b;
      while (lo < hi) { const mid = (lo + hi) >> 1; if (this.x[mid] < x) lo = mid + 1; else hi = mid; }
      best = lo;
      if (lo > a && Math.abs(this.x[lo - 1] - x) <= Math.abs(this.x[lo] - x)) best = lo - 1;
    } else {
      for (let i = a; i <= b; i++) if (Math.abs(this.x[i] - x) < Math.abs(this.x[best] - x)) best = i;
    }
    return best;
  }

  move(e) {
    const px = this.pointerX(e);
    if (this.dragFrom !== null && this.dragFrom !== undefined) {
      const sel = this.svg.querySelector(".selection");
      const [to, toY] = this.clamped(e);
      const inMain = this.dragFromY >= this.box.top && this.dragFromY <= this.box.top + this.box.height;
      const tall = inMain && Math.abs(toY - this.dragFromY) >= 10;
      sel.setAttribute("x", Math.min(this.dragFrom, to)); sel.setAttribute("width", Math.abs(to - this.dragFrom));
      sel.setAttribute("y", tall ? Math.min(this.dragFromY, toY) : this.box.top);
      sel.setAttribute("height", tall ? Math.abs(toY - this.dragFromY) : this.height - this.box.top - 44);
      sel.setAttribute("visibility", "visible");
    }
    if (!this.inside(px)) { this.hideMarker(); return; }
    this.show(this.nearest(px));
  }

  hideMarker() { const m = this.svg.querySelector(".marker"); if (m) m.innerHTML = ""; }

  // The x of point i as the readout gives it: exact, with the band's centre.
  xText(i) {
    const p = this.plot;
    return this.bands ? bandText(p.band_centres[i]) + " band (centre " + exact(this.x[i], false) + ")"
                      : exact(this.x[i], false);
  }

  // The readout of point i: its exact x and every shown line's exact value.
  show(i) {
    if (i < 0) return;
    const p = this.plot, unit = p.y_unit ? " " + p.y_unit : "";
    let text = "point " + i + "   " + p.x_label + ": " + this.xText(i);
    const cursor = this.xPixel(this.at(i));
    let marks = '<line x1="' + cursor + '" y1="' + this.box.top + '" x2="' + cursor + '" y2="' +
                (this.height - 44) + '" stroke="#888" stroke-dasharray="3,3"/>';
    const shown = this.lines.map((line, k) => [line, k]).filter(([line]) => line.shown);
    const listed = shown.slice(0, 8);
    for (const [line, k] of listed) {
      const at = i * line.stride, v = line.values[at];
      let value;
      if (p.complex) {
        value = "re " + exact(v, line.single) + ", im " + exact(line.values[at + 1], line.single) +
                "; magnitude " + short(this.raw(line, i)) + unit + ", " + this.phaseText(line, i);
      } else {
        value = exact(v, line.single) + unit;
      }
      if (this.scale === "db") value += "  (" + short(this.drawn(line, i)) + " dB)";
      if (line.x !== this.x) value += " at x " + exact(line.x[i], false);
      text += "\n" + line.name + ": " + value;
      const py = this.yPixel(this.box, this.y, this.drawn(line, i));
      if (isFinite(py)) marks += '<circle cx="' + this.xPixel(this.at(i, line)) + '" cy="' + py + '" r="3.5" fill="none" stroke="' + colour(k, this.lines.length) + '" stroke-width="1.5"/>';
    }
    if (shown.length > listed.length) text += "\n... and " + (shown.length - listed.length) + " more lines shown";
    this.readout.textContent = text;
    this.readout.setAttribute("data-point", String(i));
    const m = this.svg.querySelector(".marker");
    if (m) m.innerHTML = marks;
  }
}

// A waterfall of many scans as a colour map above its chart: x across, the
// scans up, the value as colour (in decibels for spectra) with a colour bar
// in the unit. The chart beneath shows the scan under the pointer, or the one
// clicked until the next click; the map follows the chart's x zoom, and a drag
// across the map zooms both.
class ColourMap {
  constructor(chart) {
    this.chart = chart;
    const p = chart.plot;
    this.vectors = [...new Set(chart.lines.map(line => line.vector))];
    this.vector = this.vectors[0];
    this.scan = 0;
    this.pinned = false;
    this.scanValues = p.scan_values;
    this.box = {left: chart.box.left, top: 10, width: chart.box.width, height: 300};
    this.height = this.box.top + this.box.height + 40;
    const controls = el("div", {"class": "controls"});
    controls.appendChild(choices("view-" + p.data_header, [["map", "colour map", "view-map"], ["lines", "lines", "view-lines"]],
                                 p.map_first ? "map" : "lines", view => this.setView(view)));
    if (this.vectors.length > 1) {
      const select = el("select", {"class": "vector"});
      for (const v of this.vectors) {
        const line = chart.lines.find(l => l.vector === v);
        select.appendChild(el("option", {"value": String(v)}, line.name.split(",")[0]));
      }
      select.addEventListener("change", () => { this.vector = Number(select.value); this.select(this.scan); });
      controls.appendChild(select);
    }
    controls.appendChild(el("span", {"class": "muted"}, "point at the map to see a scan beneath, click to keep it; drag across to zoom in x"));
    this.svg = document.createElementNS(SVGNS, "svg");
    this.svg.setAttribute("class", "map");
    this.svg.setAttribute("width", chart.width);
    this.svg.setAttribute("height", this.height);
    this.readout = el("div", {"class": "readout map-readout"}, "Point at the map to read a scan's value.");
    this.holder = el("div");
    this.holder.append(this.svg, this.readout);
    chart.top.append(controls, this.holder);
    this.svg.addEventListener("mousedown", e => { this.dragFrom = this.pointer(e)[0]; });
    this.svg.addEventListener("mousemove", e => this.move(e));
    this.svg.addEventListener("mouseup", e => this.release(e));
    this.svg.addEventListener("mouseleave", () => { this.dragFrom = null; });
    this.setView(p.map_first ? "map" : "lines", true);
  }

  // "map": the map, and the chart of one scan; "lines": every line in the chart.
  setView(view, quiet) {
    this.view = view;
    this.holder.style.display = view === "map" ? "" : "none";
    if (this.chart.toggles) this.chart.toggles.style.display = view === "map" ? "none" : "";
    if (quiet) {
      if (view === "map") this.chart.lines.forEach(line => { line.shown = line.scan === this.scan && line.vector === this.vector; });
      return;
    }
    if (view === "map") this.select(this.scan);
    else this.chart.showAll(true);
  }

  select(scan) {
    this.scan = scan;
    this.chart.showScan(scan, this.vector);
  }

  pointer(e) {
    const r = this.svg.getBoundingClientRect();
    return [e.clientX - r.left, e.clientY - r.top];
  }

  // The scan at pixel row py of the map, or -1.
  scanAt(py) {
    const b = this.box, n = this.scanValues.length;
    if (py < b.top || py > b.top + b.height) return -1;
    const f = (b.top + b.height - py) / b.height;
    return Math.min(n - 1, Math.max(0, Math.floor(f * n)));
  }

  move(e) {
    const [px, py] = this.pointer(e);
    const inside = px >= this.box.left && px <= this.box.left + this.box.width;
    const s = this.scanAt(py);
    if (!inside || s < 0) return;
    const c = this.chart, i = c.nearest(px);
    if (!this.pinned && s !== this.scan) this.select(s);
    const line = c.lines.find(l => l.scan === s && l.vector === this.vector);
    if (line && i >= 0) {
      const v = c.value(line, i), db = this.db ? decibels(c.plot, v) : NaN;
      this.readout.textContent = line.name + "   " + c.plot.x_label + ": " + c.xText(i) + "\n" +
          (this.db ? short(db) + " dB (" + short(v) + (c.plot.y_unit ? " " + c.plot.y_unit : "") + ")" : short(v)) +
          (this.pinned ? "   (scan " + (this.scan + 1) + " kept beneath; click to let go)" : "");
      this.readout.setAttribute("data-scan", String(s));
    }
  }

  release(e) {
    const from = this.dragFrom, [to, py] = this.pointer(e);
    this.dragFrom = null;
    if (from !== null && from !== undefined && Math.abs(to - from) >= 4) {
      const b = this.box, clamp = v => Math.min(Math.max(v, b.left), b.left + b.width);
      this.chart.zoomX(clamp(from), clamp(to));
      this.chart.draw();
      return;
    }
    const s = this.scanAt(py);
    if (s < 0) return;
    this.pinned = !this.pinned || s !== this.scan;
    this.select(s);
  }

  // The pixel columns of one scan over the chart's x range: each the highest
  // value of the points whose span (half the way to each neighbour) reaches
  // into it, of signed values the one of largest magnitude; NaN where none
  // does.
  row(line, columns, signed, counts) {
    const c = this.chart, [a, b] = c.shownRange, out = new Float64Array(columns).fill(NaN);
    const at = i => (i >= a && i <= b && isFinite(c.at(i, line))) ? c.xPixel(c.at(i, line)) - this.box.left : NaN;
    for (let i = a; i <= b; i++) {
      const px = at(i), v = c.value(line, i);
      if (!isFinite(px) || isNaN(v)) continue;
      const value = this.db ? decibels(c.plot, v) : v;
      const before = at(i - 1), after = at(i + 1);
      const left = isFinite(before) ? (px - before) / 2 : isFinite(after) ? (after - px) / 2 : 0.5;
      const right = isFinite(after) ? (after - px) / 2 : left;
      const from = Math.max(0, Math.floor(px - left)), to = Math.min(columns - 1, Math.max(from, Math.ceil(px + right) - 1));
      for (let k = from; k <= to; k++) if (showsOver(value, out[k], signed)) out[k] = value;
      // The points a column stands for: those that lie in it.
      const own = Math.min(columns - 1, Math.max(0, Math.floor(px)));
      this.points = Math.max(this.points, ++counts[own]);
    }
    return out;
  }

  draw() {
    if (this.view !== "map") return;
    const c = this.chart, p = c.plot, b = this.box;
    this.db = p.colour_db;
    const signed = !this.db;
    const columns = Math.max(1, Math.floor(b.width)), scans = this.scanValues.length;
    // No more rows than pixels up: a row then stands for several scans.
    const rows = Math.min(scans, Math.max(1, Math.floor(b.height))), perRow = Math.ceil(scans / rows);
    const lines = c.lines.filter(line => line.vector === this.vector);
    this.points = 1;
    const cells = new Map();
    for (const line of lines) {
      const r = Math.floor(line.scan * rows / scans), row = this.row(line, columns, signed, new Uint32Array(columns));
      const cell = cells.get(r);
      if (!cell) { cells.set(r, row); continue; }
      for (let k = 0; k < columns; k++) if (!isNaN(row[k]) && showsOver(row[k], cell[k], signed)) cell[k] = row[k];
    }
    const data = [...cells.entries()];
    let highest = -Infinity, lowest = Infinity;
    for (const [, row] of data) for (const v of row) if (isFinite(v)) { highest = Math.max(highest, v); lowest = Math.min(lowest, v); }
    if (!(lowest <= highest)) { lowest = 0; highest = 1; }
    if (this.db) lowest = Math.max(lowest, highest - MOST_DECIBELS_IN_COLOUR);
    // Signed values take a scale symmetric about zero: a colour's side says the sign.
    if (signed) { highest = Math.max(Math.abs(lowest), Math.abs(highest)); lowest = -highest; }
    if (lowest === highest) { lowest -= this.db ? 10 : 1; highest += this.db ? 10 : 1; }
    const step = niceStep(highest - lowest);
    const lo = Math.floor(lowest / step + 1e-9) * step, hi = Math.ceil(highest / step - 1e-9) * step;
    this.colours = {lo: lo, hi: hi};
    const canvas = document.createElement("canvas");
    canvas.width = columns; canvas.height = rows;
    const context = canvas.getContext("2d"), image = context.createImageData(columns, rows);
    let below = false;
    image.data.fill(255);
    const colourOf = signed ? divergingColour : mapColour;
    for (const [r, row] of data) {
      const y = rows - 1 - r;  // the first scan at the bottom
      for (let k = 0; k < columns; k++) {
        const v = row[k];
        if (v < lo) below = true;
        const rgb = isNaN(v) ? (signed ? NO_SIGNED_VALUE : NO_VALUE) : colourOf(v === -Infinity ? 0 : (v - lo) / (hi - lo));
        image.data.set(rgb, (y * columns + k) * 4);
      }
    }
    context.putImageData(image, 0, 0);
    let svg = '<defs><linearGradient id="colours-' + p.data_header + '" x1="0" y1="1" x2="0" y2="0">';
    for (let i = 0; i <= 16; i++) svg += '<stop offset="' + (i / 16) + '" stop-color="rgb(' + colourOf(i / 16).join(",") + ')"/>';
    svg += '</linearGradient></defs>';
    svg += '<image class="colour-map" x="' + b.left + '" y="' + b.top + '" width="' + b.width + '" height="' + b.height +
           '" preserveAspectRatio="none" style="image-rendering:pixelated" href="' + canvas.toDataURL("image/png") + '"/>';
    svg += this.axes();
    const bar = {left: b.left + b.width + 14, top: b.top, width: 14, height: b.height};
    svg += '<rect class="colour-bar" x="' + bar.left + '" y="' + bar.top + '" width="' + bar.width + '" height="' + bar.height +
           '" fill="url(#colours-' + p.data_header + ')" stroke="black"/>';
    if (below) svg += '<path fill="rgb(' + mapColour(0).join(",") + ')" stroke="black" d="M' + bar.left + ',' + (bar.top + bar.height) + ' h' + bar.width + ' l-' + (bar.width / 2) + ',8 z"/>';
    svg += '<g font-size="11" font-family="sans-serif">';
    for (const t of linearTicks(lo, hi)) {
      const py = bar.top + bar.height - (t.at - lo) / (hi - lo) * bar.height;
      svg += '<line x1="' + (bar.left + bar.width) + '" y1="' + py + '" x2="' + (bar.left + bar.width + 4) + '" y2="' + py + '" stroke="black"/>' +
             '<text class="colour-tick" x="' + (bar.left + bar.width + 6) + '" y="' + (py + 4) + '">' + t.text + '</text>';
    }
    const lx = bar.left + 74, cy = bar.top + bar.height / 2;
    svg += '<text x="' + lx + '" y="' + cy + '" text-anchor="middle" transform="rotate(-90 ' + lx + ' ' + cy + ')" font-size="12">' +
           escapeXml(this.db ? p.y_label_db : p.y_label) + '</text></g>';
    // The scan shown beneath.
    const rowHeight = b.height / scans, top = b.top + (scans - 1 - this.scan) * rowHeight;
    svg += '<rect class="scan-mark" x="' + b.left + '" y="' + top + '" width="' + b.width + '" height="' + rowHeight +
           '" fill="none" stroke="' + (this.pinned ? "#d62728" : "white") + '" stroke-width="1.5"/>';
    this.svg.innerHTML = svg;
    if (this.points > 1 || perRow > 1) {
      const note = "up to " + this.points + (this.points === 1 ? " point" : " points") + " \u00d7 " + perRow +
                   (perRow === 1 ? " scan" : " scans") + " a pixel, shown by " +
                   (signed ? "the one of largest magnitude, with its sign" : "the highest");
      c.note.textContent = c.note.textContent ? c.note.textContent + "; " + note : note;
    }
  }

  // The frame, the chart's x ticks and the scans' ticks.
  axes() {
    const c = this.chart, b = this.box, bottom = b.top + b.height, values = this.scanValues, n = values.length;
    const step = n > 1 ? values[1] - values[0] : 1;
    const low = values[0] - step / 2;
    let s = '<g font-size="11" font-family="sans-serif">';
    for (const t of c.xTicks()) {
      const px = c.xPixel(t.at);
      s += '<line x1="' + px + '" y1="' + bottom + '" x2="' + px + '" y2="' + (bottom + (t.minor ? 3 : 5)) + '" stroke="black"/>';
      if (t.text) s += '<text x="' + px + '" y="' + (bottom + 17) + '" text-anchor="middle">' + t.text + '</text>';
    }
    const high = low + n * step;
    for (const t of linearTicks(Math.min(low, high), Math.max(low, high))) {
      const f = (t.at - low) / (high - low);
      if (f < 0 || f > 1) continue;
      const py = bottom - f * b.height;
      s += '<line x1="' + (b.left - 5) + '" y1="' + py + '" x2="' + b.left + '" y2="' + py + '" stroke="black"/>' +
           '<text x="' + (b.left - 7) + '" y="' + (py + 4) + '" text-anchor="end">' + t.text + '</text>';
    }
    s += '<rect class="frame" x="' + b.left + '" y="' + b.top + '" width="' + b.width + '" height="' + b.height + '" fill="none" stroke="black"/>';
    const cy = b.top + b.height / 2;
    s += '<text x="16" y="' + cy + '" text-anchor="middle" transform="rotate(-90 16 ' + cy + ')" font-size="12">' + escapeXml(c.plot.scan_label) + '</text>';
    s += '<text x="' + (b.left + b.width / 2) + '" y="' + (this.height - 6) + '" text-anchor="middle" font-size="12">' + escapeXml(c.plot.x_label) + '</text>';
    return s + '</g>';
  }
}

function fieldText(value) {
  if (value === null) return "null";
  if (typeof value === "object") return JSON.stringify(value);
  return String(value);
}

// The records as tables: one row per field, the code's name beside it.
function headerTables(root, records) {
  for (const record of records) {
    const details = el("details");
    details.open = record.type === 10 || record.type === 11 || record.type === 12;
    details.appendChild(el("summary", {}, record.kind + " at " + record.offset + " (type " + record.type + ", " + record.size + " bytes)"));
    const table = el("table", {"class": "fields"});
    for (const name in record.fields || {}) {
      const row = el("tr");
      row.appendChild(el("th", {}, name));
      const value = record.fields[name];
      row.appendChild(el("td", {}, fieldText(value)));
      const code = record.code_names && record.code_names[name];
      row.appendChild(el("td", {"class": "muted"}, code === undefined ? "" : code));
      table.appendChild(row);
    }
    details.appendChild(table);
    root.appendChild(details);
  }
}

window.nqxCharts = DATA.plots.map(plot => new Chart(plot, document.getElementById("charts")));
window.nqxMaps = window.nqxCharts.filter(chart => chart.map).map(chart => chart.map);
if (DATA.records) headerTables(document.getElementById("headers"), DATA.records);
