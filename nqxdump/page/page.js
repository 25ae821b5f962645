"use strict";
const DATA = JSON.parse(document.getElementById("nqx-data").textContent);
const PALETTE = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                 "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"];
const SVGNS = "http://www.w3.org/2000/svg";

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

function colour(i, n) {
  if (n <= PALETTE.length) return PALETTE[i];
  const t = n > 1 ? i / (n - 1) : 0;
  const c = [30 + 200 * t, 90 + 60 * Math.sin(t * Math.PI), 220 - 190 * t].map(Math.round);
  return "rgb(" + c.join(",") + ")";
}

function niceStep(range) {
  const raw = range / 6, power = Math.pow(10, Math.floor(Math.log10(raw)));
  for (const m of [1, 2, 5]) if (m * power >= raw) return m * power;
  return 10 * power;
}

function linearTicks(lo, hi) {
  const step = niceStep(hi - lo), ticks = [];
  if (!(step > 0) || !isFinite(step)) return [lo, hi];
  for (let n = Math.ceil(lo / step - 1e-9); n * step <= hi + step * 1e-9 && ticks.length < 40; n++) {
    ticks.push(Math.abs(n * step) < step * 1e-9 ? 0 : n * step);
  }
  return ticks;
}

function logTicks(lo, hi) {
  const ticks = [];
  const fine = Math.log10(hi / lo) < 2.5;
  for (let e = Math.floor(Math.log10(lo)); e <= Math.ceil(Math.log10(hi)) && ticks.length < 60; e++) {
    for (const m of fine ? [1, 2, 5] : [1]) {
      const t = m * Math.pow(10, e);
      if (t >= lo * (1 - 1e-9) && t <= hi * (1 + 1e-9)) ticks.push(t);
    }
  }
  return ticks;
}

function tickText(v) { return String(Number(v.toPrecision(6))); }

function bandText(v) { return Math.abs(v) >= 1000 ? tickText(v / 1000) + "k" : tickText(v); }

function el(tag, attributes, text) {
  const e = document.createElement(tag);
  for (const k in attributes || {}) e.setAttribute(k, attributes[k]);
  if (text !== undefined) e.textContent = text;
  return e;
}

class Chart {
  constructor(plot, root) {
    this.plot = plot;
    this.bands = plot.x_scale === "bands";
    this.logX = plot.x_scale === "logarithmic";
    this.x = decode(plot.x, false);
    this.lines = plot.lines.map(line => ({
      name: line.name, single: line.single, values: decode(line.values, line.single),
      x: line.x ? decode(line.x, false) : this.x,
      stride: line.per_point * (plot.complex ? 2 : 1), shown: true}));
    this.db = DATA.decibels;
    this.monotonic = true;
    for (let i = plot.first + 1; i <= plot.last; i++) if (!(this.x[i] > this.x[i - 1])) this.monotonic = false;
    if (this.lines.some(line => line.x !== this.x)) this.monotonic = false;  // each its own x
    this.width = 960;
    this.box = {left: 84, top: 16, width: 960 - 84 - 20, height: 300};
    this.phaseBox = plot.complex ? {left: 84, top: 16 + 300 + 34, width: this.box.width, height: 150} : null;
    this.height = (plot.complex ? this.phaseBox.top + this.phaseBox.height : this.box.top + this.box.height) + 44;
    this.build(root);
    this.reset();
  }

  // Axis units of point i: its band slot, or its x value.
  at(i, line) { return this.bands ? i : (line ? line.x : this.x)[i]; }

  value(line, i) {
    const at = i * line.stride, v = line.values[at];
    if (this.plot.complex) return Math.hypot(v, line.values[at + 1]);
    return this.plot.signed ? v : Math.abs(v);
  }

  // No phase (NaN, nothing drawn) where the magnitude is 0.
  phase(line, i) {
    const at = i * line.stride, re = line.values[at], im = line.values[at + 1];
    if (re === 0 && im === 0) return NaN;
    return Math.atan2(im, re) * 180 / Math.PI;
  }

  phaseText(line, i) {
    const phase = this.phase(line, i);
    return isFinite(phase) ? "phase " + short(phase) + "\u00b0" : "no phase";
  }

  drawn(line, i) {
    const v = this.value(line, i);
    if (!this.db) return v;
    const m = Math.abs(v);
    return m > 0 ? (this.plot.power ? 10 : 20) * Math.log10(m) : NaN;
  }

  build(root) {
    const p = this.plot;
    const section = el("section", {"class": "plot", "id": "plot-" + p.data_header});
    section.appendChild(el("h2", {}, p.title));
    const controls = el("div", {"class": "controls"});
    const reset = el("button", {"type": "button", "class": "reset"}, "Reset zoom");
    reset.addEventListener("click", () => this.reset());
    const dbLabel = el("label");
    this.dbBox = el("input", {"type": "checkbox", "class": "db"});
    this.dbBox.checked = this.db;
    this.dbBox.addEventListener("change", () => { this.db = this.dbBox.checked; this.yFixed = null; this.draw(); });
    dbLabel.append(this.dbBox, " " + p.db_reference);
    controls.append(reset, dbLabel, el("span", {"class": "muted"}, "drag across the chart to zoom in x, drag a box to zoom in x and y"));
    section.appendChild(controls);
    if (this.lines.length > 1) {
      const lines = el("div", {"class": "lines"});
      const all = el("button", {"type": "button"}, "all"), none = el("button", {"type": "button"}, "none");
      all.addEventListener("click", () => this.showAll(true));
      none.addEventListener("click", () => this.showAll(false));
      lines.append(all, none);
      this.boxes = this.lines.map((line, k) => {
        const label = el("label"), box = el("input", {"type": "checkbox", "class": "line-toggle"});
        box.checked = true;
        box.addEventListener("change", () => { line.shown = box.checked; this.draw(); });
        const swatch = el("span", {"class": "swatch"});
        swatch.style.background = colour(k, this.lines.length);
        label.append(box, swatch, line.name);
        lines.appendChild(label);
        return box;
      });
      section.appendChild(lines);
    }
    this.svg = document.createElementNS(SVGNS, "svg");
    this.svg.setAttribute("class", "chart");
    this.svg.setAttribute("width", this.width);
    this.svg.setAttribute("height", this.height);
    section.appendChild(this.svg);
    this.readout = el("div", {"class": "readout"}, "Point at the chart to read the values of a point.");
    section.appendChild(this.readout);
    root.appendChild(section);
    this.svg.addEventListener("mousedown", e => this.press(e));
    this.svg.addEventListener("mousemove", e => this.move(e));
    this.svg.addEventListener("mouseup", e => this.release(e));
    this.svg.addEventListener("mouseleave", () => { this.dragFrom = null; this.hideMarker(); });
  }

  showAll(shown) {
    this.lines.forEach((line, k) => { line.shown = shown; this.boxes[k].checked = shown; });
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

  // The y axis over the values shown: from 0 for magnitudes, whole steps.
  // From the lowest and highest value shown (comparisons skip NaN).
  yAxis(lo, hi) {
    if (this.yFixed) {
      const [low, high] = this.yFixed;
      return {lo: low, hi: high, ticks: linearTicks(low, high)};
    }
    if (!isFinite(lo) || !isFinite(hi)) { lo = 0; hi = 1; }
    if (this.db) lo = Math.max(lo, hi - 200);
    else if (!this.plot.signed) { lo = Math.min(lo, 0); hi = Math.max(hi, 0); }
    if (lo === hi) { const pad = this.db ? 10 : (lo === 0 ? 1 : Math.abs(lo) / 2); if (lo !== 0 || this.db || this.plot.signed) lo -= pad; hi += pad; }
    const step = niceStep(hi - lo);
    const lowest = lo;
    lo = Math.floor(lo / step + 1e-9) * step; hi = Math.ceil(hi / step - 1e-9) * step;
    if (this.db && lowest - lo < step / 2) lo -= step;  // the lowest value stays above the bottom
    return {lo: lo, hi: hi, ticks: linearTicks(lo, hi)};
  }

  draw() {
    const p = this.plot, [a, b] = this.range();
    this.shownRange = [a, b];
    const shown = this.lines.map((line, k) => [line, k]).filter(([line]) => line.shown);
    let lowest = Infinity, highest = -Infinity;
    for (const [line] of shown) {
      for (let i = a; i <= b; i++) {
        const v = this.drawn(line, i);
        if (v < lowest) lowest = v;
        if (v > highest) highest = v;
      }
    }
    this.y = this.yAxis(lowest, highest);
    let svg = this.clips();
    svg += this.frame(this.box, this.y, this.yLabel(), true);
    for (const [line, k] of shown) {
      svg += this.bands ? this.barsOf(line, k, this.box, this.y, i => this.drawn(line, i))
                        : this.pathOf(line, k, this.box, this.y, i => this.drawn(line, i));
    }
    if (this.phaseBox) {
      const phaseAxis = {lo: -180, hi: 180, ticks: [-180, -90, 0, 90, 180]};
      svg += this.frame(this.phaseBox, phaseAxis, "Phase (degrees)", true);
      for (const [line, k] of shown) {
        svg += this.bands ? this.barsOf(line, k, this.phaseBox, phaseAxis, i => this.phase(line, i))
                          : this.pathOf(line, k, this.phaseBox, phaseAxis, i => this.phase(line, i), true);
      }
    }
    svg += '<text x="' + (this.box.left + this.box.width / 2) + '" y="' + (this.height - 10) +
           '" text-anchor="middle" font-size="12">' + escapeXml(p.x_label) + '</text>';
    svg += '<g class="marker"></g><rect class="selection" x="0" y="0" width="0" height="0" fill="#1f77b4" fill-opacity="0.15" visibility="hidden"/>';
    this.svg.innerHTML = svg;
    this.svg.setAttribute("data-drawn-lines", String(shown.length));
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

  yLabel() {
    const p = this.plot;
    return this.db ? p.y_label_db : p.y_label;
  }

  // Clamped into the panel; lines pass `free`, the clip path cuts them at its edges
  // (a clamped line would look like a signal at its limit).
  yPixel(box, axis, v, free) {
    const c = free ? v : Math.min(Math.max(v, axis.lo), axis.hi);
    return box.top + box.height - (c - axis.lo) / (axis.hi - axis.lo) * box.height;
  }

  frame(box, axis, label, xLabels) {
    let s = '<g font-size="11" font-family="sans-serif">';
    const xTicks = this.xTicks();
    for (const t of xTicks) {
      const px = this.xPixel(t.at);
      s += '<line x1="' + px + '" y1="' + box.top + '" x2="' + px + '" y2="' + (box.top + box.height) + '" stroke="#e4e4e4"/>';
      if (xLabels && t.text) s += '<text x="' + px + '" y="' + (box.top + box.height + 16) + '" text-anchor="middle">' + t.text + '</text>';
    }
    for (const t of axis.ticks) {
      const py = this.yPixel(box, axis, t);
      s += '<line x1="' + box.left + '" y1="' + py + '" x2="' + (box.left + box.width) + '" y2="' + py + '" stroke="#e4e4e4"/>';
      s += '<text x="' + (box.left - 6) + '" y="' + (py + 4) + '" text-anchor="end">' + tickText(t) + '</text>';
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
    const values = this.logX ? logTicks(this.lo, this.hi) : linearTicks(this.lo, this.hi);
    const labelled = this.logX && values.length > 12 ? (v => Math.abs(Math.log10(v) - Math.round(Math.log10(v))) < 1e-9) : (() => true);
    return values.map(v => ({at: v, text: labelled(v) ? tickText(v) : ""}));
  }

  // A line through the shown points; with more points than pixel columns each
  // column keeps its first, lowest, highest and last value.
  pathOf(line, k, box, axis, valueOf, wraps) {
    const [a, b] = this.shownRange;
    let d = "", pen = false, column = null, first, low, high, last, cx;
    const add = v => { d += (pen ? "L" : "M") + cx.toFixed(2) + "," + this.yPixel(box, axis, v, true).toFixed(2); pen = true; };
    const flush = () => {
      if (column === null) return;
      add(first); if (low !== first) add(low); if (high !== low) add(high); if (last !== high) add(last);
      column = null;
    };
    for (let i = a; i <= b; i++) {
      const x = this.at(i, line), v = valueOf(i);
      if (!isFinite(v) || !isFinite(x) || (this.logX && !(x > 0))) { flush(); pen = false; continue; }
      const px = this.xPixel(x), here = Math.floor(px);
      if (here !== column) {
        // A phase that jumps from one end of the axis to the other between columns.
        const wrapped = wraps && column !== null && Math.abs(v - last) > 180;
        flush();
        if (wrapped) pen = false;
        column = here; cx = px; first = low = high = last = v;
      }
      else { low = Math.min(low, v); high = Math.max(high, v); last = v; }
    }
    flush();
    if (!d) return "";
    return '<path class="line" fill="none" stroke-width="1.3" clip-path="url(#' + this.clipOf(box) + ')" stroke="' +
           colour(k, this.lines.length) + '" d="' + d + '"/>';
  }

  barsOf(line, k, box, axis, valueOf) {
    const [a, b] = this.shownRange;
    const shown = this.lines.filter(l => l.shown), n = shown.length, at = shown.indexOf(line);
    const slot = box.width / (this.hi - this.lo), width = slot * 0.8 / n;
    // From 0 where the axis holds it; decibels from the bottom.
    const fromZero = !(this.db && box === this.box) && axis.lo <= 0 && axis.hi >= 0;
    const base = this.yPixel(box, axis, fromZero ? 0 : axis.lo);
    let s = '<g class="bars" fill="' + colour(k, this.lines.length) + '">';
    for (let i = a; i <= b; i++) {
      const v = valueOf(i);
      if (!isFinite(v)) continue;
      const top = this.yPixel(box, axis, v), left = this.xPixel(i) - slot * 0.4 + width * at;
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
    if (wide) {
      const lo = this.xValue(Math.min(from, to)), hi = this.xValue(Math.max(from, to));
      if (!this.bands || Math.floor(hi + 0.5) - Math.ceil(lo - 0.5) >= 1) {
        this.lo = this.bands ? Math.round(lo) - 0.5 : lo;
        this.hi = this.bands ? Math.round(hi) + 0.5 : hi;
      }
    }
    if (tall) this.yFixed = [this.yValue(Math.max(fromY, toY)), this.yValue(Math.min(fromY, toY))];
    this.draw();
  }

  yValue(py) {
    const b = this.box;
    return this.y.lo + (b.top + b.height - py) / b.height * (this.y.hi - this.y.lo);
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

  // The readout of point i: its exact x and every shown line's exact value.
  show(i) {
    if (i < 0) return;
    const p = this.plot, unit = p.y_unit ? " " + p.y_unit : "";
    const xText = this.bands ? bandText(p.band_centres[i]) + " band (centre " + exact(this.x[i], false) + ")"
                             : exact(this.x[i], false);
    let text = "point " + i + "   " + p.x_label + ": " + xText;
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
                "; magnitude " + short(this.value(line, i)) + unit + ", " + this.phaseText(line, i);
      } else {
        value = exact(v, line.single) + unit;
      }
      if (this.db) value += "  (" + short(this.drawn(line, i)) + " dB)";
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

function escapeXml(s) {
  return String(s).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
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
if (DATA.records) headerTables(document.getElementById("headers"), DATA.records);
