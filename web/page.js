/* The page of a batch's report (report.html) or of a solution file (kravix-batch --view): it
 * builds everything from the JSON in <script id="kravix-data">, which kravix-batch writes:
 *   {title, facts: [[name, text]...], total, picture, columns: [{key, label, numeric}...],
 *    puzzles: [{number, title, status, failed, values: {key: text}, board, notes: [text...],
 *               solutions: [{title, moves, summary}...], shown: the solution shown first}...]}
 * Boards are drawn when their section comes near the screen, so that a page of a thousand
 * puzzles opens at once. Text from the data is set as text, never parsed as HTML.
 */
(function () {
  "use strict";

  function element(name, className, text, parent) {
    var e = document.createElement(name);
    if (className) e.className = className;
    if (text !== undefined && text !== null) e.textContent = String(text);
    if (parent) parent.appendChild(e);
    return e;
  }

  function sectionId(index) {
    return "puzzle-" + (index + 1);
  }

  function header(data, root) {
    element("h1", null, data.title, root);
    var facts = element("ul", "facts", null, root);
    data.facts.forEach(function (f) {
      var li = element("li", null, null, facts);
      element("span", "fact-name", f[0] + ": ", li);
      element("span", null, f[1], li);
    });
    element("p", "total", data.total, root);
    if (data.picture) {
      var img = element("img", "picture", null, root);
      img.src = data.picture;
      img.alt = "puzzles solved against seconds per puzzle";
    }
  }

  // Blank cells sort last either way; ties keep the page's order.
  function compare(a, b, numeric) {
    if (a === b) return 0;
    if (a === "") return 1;
    if (b === "") return -1;
    if (numeric) return Number(a) - Number(b);
    return a < b ? -1 : 1;
  }

  function table(data, root) {
    var wrap = element("div", "table-wrap", null, root);
    var t = element("table", "summary", null, wrap);
    var head = element("tr", null, null, element("thead", null, null, t));
    var body = element("tbody", null, null, t);
    var rows = data.puzzles.map(function (p, i) {
      var tr = element("tr", p.failed ? "failed" : p.status === "solved" ? "solved" : null);
      tr.dataset.index = i;
      data.columns.forEach(function (c) {
        var td = element("td", c.numeric ? "num" : c.key === "title" ? "title" : null, null,
                         tr);
        var text = p.values[c.key] === undefined ? "" : String(p.values[c.key]);
        if (c.key === "title") {
          var a = element("a", null, text, td);
          a.href = "#" + sectionId(i);
        } else {
          td.textContent = text;
        }
      });
      body.appendChild(tr);
      return tr;
    });
    var sorted = { key: null, down: false };
    data.columns.forEach(function (c) {
      var th = element("th", c.numeric ? "num" : null, null, head);
      var button = element("button", "sort", c.label, th);
      button.type = "button";
      button.title = "Sort by " + c.label.toLowerCase();
      button.addEventListener("click", function () {
        sorted.down = sorted.key === c.key ? !sorted.down : false;
        sorted.key = c.key;
        var order = rows.slice().sort(function (a, b) {
          var i = Number(a.dataset.index), j = Number(b.dataset.index);
          var x = String(data.puzzles[i].values[c.key] || "");
          var y = String(data.puzzles[j].values[c.key] || "");
          var d = compare(x, y, c.numeric);
          if (d !== 0 && x !== "" && y !== "" && sorted.down) d = -d;
          return d || i - j;
        });
        order.forEach(function (tr) {
          body.appendChild(tr);
        });
        Array.prototype.forEach.call(head.children, function (h) {
          h.removeAttribute("aria-sort");
        });
        th.setAttribute("aria-sort", sorted.down ? "descending" : "ascending");
      });
    });
  }

  function puzzleSection(p, i, root, lazy) {
    var section = element("section", "puzzle", null, root);
    section.id = sectionId(i);
    var h = element("h2", null, null, section);
    element("span", "number", (i + 1) + ".", h);
    h.appendChild(document.createTextNode(" " + p.title));
    element("p", "status " + (p.failed ? "failed" : p.status === "solved" ? "solved" : ""),
            p.status, section);
    p.notes.forEach(function (n) {
      element("p", "note", n, section);
    });
    var choice = null;
    if (p.solutions.length > 1) {
      choice = element("div", "choice", null, section);
      element("span", null, "Solution: ", choice);
    }
    var slot = element("div", "board-slot", null, section);
    if (!p.board) {
      element("p", "note", "No board to show.", slot);
      return;
    }
    // The slot keeps about the board's height until it is drawn, so that links land where
    // they point.
    var rows = p.board.split("\n").length;
    slot.style.minHeight = Math.min(rows * 32, 500) + "px";
    var shown = null;
    function show(k) {
      slot.textContent = "";
      slot.style.minHeight = "";
      var s = p.solutions[k];
      shown = KravixPlayer.create(slot, p.board, s ? s.moves : null);
      // A solution that breaks opens where it breaks.
      if (shown.state().failedAt !== null) shown.toEnd();
      section.player = shown;
      if (choice) {
        Array.prototype.forEach.call(choice.querySelectorAll("button"), function (b, j) {
          b.setAttribute("aria-pressed", String(j === k));
        });
      }
    }
    p.solutions.forEach(function (s, k) {
      if (!choice) return;
      var b = element("button", null, s.title + (s.summary ? " (" + s.summary + ")" : ""),
                      choice);
      b.type = "button";
      b.addEventListener("click", function () {
        show(k);
      });
    });
    section.draw = function () {
      if (!shown) show(p.shown || 0);
    };
    lazy(section);
  }

  function build() {
    var data = JSON.parse(document.getElementById("kravix-data").textContent);
    var root = document.getElementById("page");
    header(data, root);
    table(data, root);
    var observer = "IntersectionObserver" in window ? new IntersectionObserver(function (seen) {
      seen.forEach(function (e) {
        if (e.isIntersecting) {
          observer.unobserve(e.target);
          e.target.draw();
        }
      });
    }, { rootMargin: "600px 0px" }) : null;
    var puzzles = element("div", "puzzles", null, root);
    data.puzzles.forEach(function (p, i) {
      puzzleSection(p, i, puzzles, function (section) {
        if (observer) observer.observe(section);
        else section.draw();
      });
    });
    // For scripts and tests: the player of puzzle n (from 1), drawn on demand.
    window.kravixPage = {
      count: data.puzzles.length,
      player: function (n) {
        var section = document.getElementById(sectionId(n - 1));
        if (!section || !section.draw) return null;
        section.draw();
        return section.player;
      }
    };
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", build);
  else build();
})();
