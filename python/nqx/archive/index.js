"use strict";
// The index of an archive: one row per source, sorted by any column, filtered
// by a text (path, label or reason) and by kind, status and data type; only
// the rows in view are drawn, so that an archive of many thousand sources
// opens at once. A click on a row shows that source's pages, each loaded from
// its own file when first shown and drawn with the page script that the index
// holds once. Every text from the archive goes in as text, never as markup.
const INDEX = JSON.parse(document.getElementById("index-data").textContent);
const ROW_HEIGHT = 34;
const COLUMNS = [
  {key: "path", title: "Path"},
  {key: "kind", title: "Kind", facet: true},
  {key: "status", title: "Status", facet: true},
  {key: "reason", title: "Reason"},
  {key: "timestamp", title: "Timestamp"},
  {key: "label", title: "Label"},
  {key: "data_type", title: "Data type", facet: true},
  {key: "points", title: "Points", number: true},
  {key: "scans", title: "Scans", number: true},
  {key: "x_first", title: "X range", number: true, text: xRange},
  {key: "y_unit", title: "Y unit"},
  {key: "thumbnail", title: "First data set", sortable: false},
];
const SVGNS = "http://www.w3.org/2000/svg";

function el(tag, attributes, text) {
  const e = document.createElement(tag);
  for (const name in attributes || {}) e.setAttribute(name, attributes[name]);
  if (text !== undefined) e.textContent = text;
  return e;
}

function short(v) { return Number.isFinite(v) ? String(Number(v.toPrecision(6))) : ""; }

function xRange(row) {
  if (row.x_first === undefined) return "";
  return short(row.x_first) + " \u2013 " + short(row.x_last) + (row.x_unit ? " " + row.x_unit : "");
}

function cellText(row, column) {
  if (column.text) return column.text(row);
  const v = row[column.key];
  return v === undefined || v === null ? "" : String(v);
}

// The thumbnail: a line through the middle of each column and a bar from its
// lowest to its highest value, so that a column of many points shows their
// spread and a few points read as a line.
function thumbnail(t) {
  const width = 110, height = 26;
  const svg = document.createElementNS(SVGNS, "svg");
  svg.setAttribute("width", width);
  svg.setAttribute("height", height);
  svg.setAttribute("class", "thumbnail");
  const cells = atob(t.cells);
  const columns = cells.length / 2, step = width / Math.max(columns, 1);
  const y = v => (height - 1 - v / 255 * (height - 2)).toFixed(1);
  let bars = "", line = "", joined = false;
  for (let i = 0; i < columns; i++) {
    const low = cells.charCodeAt(2 * i), high = cells.charCodeAt(2 * i + 1);
    if (low > high) { joined = false; continue; }  // a column without a value
    const x = ((i + 0.5) * step).toFixed(1);
    if (high > low) bars += "M" + x + " " + y(low) + "V" + y(high);
    line += (joined ? "L" : "M") + x + " " + y((low + high) / 2);
    joined = true;
  }
  for (const [d, name] of [[bars, "spread"], [line, "middle"]]) {
    const path = document.createElementNS(SVGNS, "path");
    path.setAttribute("d", d);
    path.setAttribute("class", name);
    svg.appendChild(path);
  }
  const title = document.createElementNS(SVGNS, "title");
  title.textContent = short(t.lo) + " to " + short(t.hi) + (t.unit ? " " + t.unit : "") + (t.db ? " (dB)" : "");
  svg.appendChild(title);
  return svg;
}

class Index {
  constructor(data, root) {
    this.rows = data.rows;
    this.pageScript = data.page_script;
    this.pageStyle = data.page_style;
    this.pages = {};  // page texts by key, once loaded
    this.wanted = null;
    for (const row of this.rows) {
      row.search = (row.path + "\n" + (row.label || "") + "\n" + (row.reason || "")).toLowerCase();
    }
    this.sortKey = "path";
    this.ascending = true;
    this.build(root, data.title);
    this.apply();
    window.nqxIndexPage = (key, text) => this.loaded(key, text);
  }

  build(root, title) {
    const top = el("header", {"class": "top"});
    top.appendChild(el("h1", {}, title));
    this.counts = el("span", {"class": "muted", id: "counts"});
    top.appendChild(this.counts);
    const controls = el("div", {"class": "controls"});
    this.filter = el("input", {type: "search", id: "filter", placeholder: "Filter by path, label or reason",
                               "aria-label": "Filter by path, label or reason"});
    this.filter.addEventListener("input", () => this.apply());
    controls.appendChild(this.filter);
    this.facets = {};
    for (const column of COLUMNS.filter(c => c.facet)) {
      const values = [...new Set(this.rows.map(r => r[column.key] || ""))].sort();
      const select = el("select", {id: "facet-" + column.key, "aria-label": column.title});
      select.appendChild(el("option", {value: ""}, "every " + column.title.toLowerCase()));
      for (const v of values) select.appendChild(el("option", {value: v}, v === "" ? "(none)" : v));
      select.addEventListener("change", () => this.apply());
      this.facets[column.key] = select;
      const label = el("label", {}, column.title + " ");
      label.appendChild(select);
      controls.appendChild(label);
    }
    top.appendChild(controls);
    root.appendChild(top);

    this.head = el("div", {"class": "row head", role: "row"});
    for (const column of COLUMNS) {
      const cell = el("span", {"class": "cell c-" + column.key, role: "columnheader"}, column.title);
      if (column.sortable !== false) {
        cell.classList.add("sortable");
        cell.addEventListener("click", () => this.sortBy(column.key));
      }
      this.head.appendChild(cell);
    }
    root.appendChild(this.head);
    this.viewport = el("div", {id: "rows", role: "rowgroup"});
    this.spacer = el("div", {"class": "spacer"});
    this.viewport.appendChild(this.spacer);
    this.viewport.addEventListener("scroll", () => this.draw());
    window.addEventListener("resize", () => this.draw());
    root.appendChild(this.viewport);
    this.empty = el("p", {"class": "muted", id: "no-rows", hidden: ""}, "No source matches.");
    root.appendChild(this.empty);

    this.detail = el("section", {id: "detail", hidden: ""});
    const bar = el("div", {"class": "bar"});
    const close = el("button", {type: "button", id: "close"}, "Close");
    close.addEventListener("click", () => this.hide());
    bar.appendChild(close);
    this.detailTitle = el("span", {id: "detail-title"});
    bar.appendChild(this.detailTitle);
    this.detailPages = el("span", {id: "detail-pages"});
    bar.appendChild(this.detailPages);
    this.detail.appendChild(bar);
    this.detailNote = el("p", {"class": "note", id: "detail-note"});
    this.detail.appendChild(this.detailNote);
    this.frame = el("iframe", {id: "page", title: "The page of the source"});
    this.detail.appendChild(this.frame);
    root.appendChild(this.detail);
    document.addEventListener("keydown", e => { if (e.key === "Escape") this.hide(); });
  }

  sortBy(key) {
    this.ascending = this.sortKey === key ? !this.ascending : true;
    this.sortKey = key;
    this.apply();
  }

  // The rows the filter and facets let through, in the chosen order.
  apply() {
    const text = this.filter.value.trim().toLowerCase();
    const chosen = Object.entries(this.facets).filter(([, s]) => s.value !== "").map(([k, s]) => [k, s.value]);
    this.shown = this.rows.filter(row => (!text || row.search.includes(text)) &&
                                         chosen.every(([k, v]) => (row[k] || "") === v));
    const key = this.sortKey, number = COLUMNS.find(c => c.key === key).number, sign = this.ascending ? 1 : -1;
    this.shown.sort((a, b) => {
      const x = a[key], y = b[key];
      const missingX = x === undefined || x === null || x === "", missingY = y === undefined || y === null || y === "";
      if (missingX || missingY) return missingX === missingY ? 0 : missingX ? 1 : -1;  // blanks last
      if (number) return sign * (x - y);
      return sign * (x < y ? -1 : x > y ? 1 : 0);
    });
    for (const cell of this.head.children) cell.removeAttribute("aria-sort");
    const at = COLUMNS.findIndex(c => c.key === key);
    this.head.children[at].setAttribute("aria-sort", this.ascending ? "ascending" : "descending");
    this.counts.textContent = this.shown.length === this.rows.length
      ? this.rows.length + " sources"
      : this.shown.length + " of " + this.rows.length + " sources";
    this.spacer.style.height = this.shown.length * ROW_HEIGHT + "px";
    this.empty.hidden = this.shown.length !== 0;
    this.viewport.scrollTop = 0;
    this.drawn = null;
    this.draw();
  }

  // Draws the rows in view (and a few beyond), nothing else.
  draw() {
    const first = Math.max(0, Math.floor(this.viewport.scrollTop / ROW_HEIGHT) - 5);
    const count = Math.ceil((this.viewport.clientHeight || 600) / ROW_HEIGHT) + 10;
    const last = Math.min(this.shown.length, first + count);
    if (this.drawn && this.drawn[0] === first && this.drawn[1] === last) return;
    this.drawn = [first, last];
    for (const old of [...this.viewport.querySelectorAll(".row")]) old.remove();
    for (let i = first; i < last; i++) this.viewport.appendChild(this.rowElement(this.shown[i], i));
  }

  rowElement(row, i) {
    const line = el("div", {"class": "row status-" + row.status.replace(/ /g, "-"), role: "row", tabindex: "0"});
    line.style.top = i * ROW_HEIGHT + "px";
    for (const column of COLUMNS) {
      const cell = el("span", {"class": "cell c-" + column.key, role: "cell"});
      if (column.key === "thumbnail") {
        if (row.thumbnail) cell.appendChild(thumbnail(row.thumbnail));
      } else {
        cell.textContent = cellText(row, column);
        cell.title = cell.textContent;
      }
      line.appendChild(cell);
    }
    line.addEventListener("click", () => this.show(row));
    line.addEventListener("keydown", e => { if (e.key === "Enter") this.show(row); });
    return line;
  }

  show(row) {
    this.detail.hidden = false;
    this.detailTitle.textContent = row.path;
    this.detailPages.replaceChildren();
    this.frame.removeAttribute("srcdoc");
    const pages = row.pages || [];
    this.detailNote.textContent = row.reason || row.note || (pages.length ? "" : "No page: the source has no output.");
    pages.forEach(([key, name]) => {
      const button = el("button", {type: "button", "class": "page-choice"}, name);
      button.addEventListener("click", () => this.open(key, button));
      this.detailPages.appendChild(button);
    });
    this.frame.hidden = pages.length === 0;
    if (pages.length) this.open(pages[0][0], this.detailPages.firstChild);
  }

  hide() {
    this.detail.hidden = true;
    this.wanted = null;
  }

  // Shows the page of key, loading its file first when it is not loaded yet.
  open(key, button) {
    for (const b of this.detailPages.children) b.classList.toggle("chosen", b === button);
    this.wanted = key;
    if (this.pages[key] !== undefined) {
      this.render(key);
      return;
    }
    const script = el("script", {src: ".nqx-index/" + key + ".js"});
    script.addEventListener("error", () => {
      if (this.wanted === key) {
        this.detailNote.textContent = "The page file of this output is missing: run nqx-archive again to make it.";
      }
      script.remove();
    });
    script.addEventListener("load", () => script.remove());
    document.head.appendChild(script);
  }

  loaded(key, text) {
    this.pages[key] = text;
    if (this.wanted === key) this.render(key);
  }

  render(key) {
    // The page as nqxdump --html writes it: its style sheet and script back in place.
    // ("<\/" keeps this script's own element whole.)
    const text = this.pages[key].replace("<style><\/style>", () => "<style>" + this.pageStyle + "<\/style>");
    const empty = "<script><\/script>", at = text.lastIndexOf(empty);
    this.frame.srcdoc = text.slice(0, at) + "<script>" + this.pageScript + "<\/script>" + text.slice(at + empty.length);
  }
}

window.nqxIndex = new Index(INDEX, document.body);
window.nqxIndexReady = performance.now();
