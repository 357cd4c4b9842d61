/* Kravix player: draws a board and replays a solution on it, a move or a push at a time.
 *
 *   var player = KravixPlayer.create(container, levelText, moves);
 *
 * levelText is a board in the common text form (rows of # @ + $ * . and floor: space - _), or
 * with the solver's letters (t token, T token on a home, x home, p pusher, P pusher on a home);
 * other lines (a title, notes, [sections]) are passed over, and ';' starts a comment. Floor at
 * either end of a row is outside, as the solver reads it. moves is a string of the letters
 * l u r d (a step) and L U R D (a push), nothing else, not even spaces; null draws the board
 * alone, without controls. The controller:
 *   toStart(), toEnd(), stepMove(+1 | -1), stepPush(+1 | -1), play(), pause()
 *   state() -> {move, moves, push, pushes, tokensHome, tokens, solved, failedAt, reason, reach}
 * moves and pushes count the letters of the whole solution, move and push the ones played;
 * reach is the last move that can be played. A solution that cannot be played to its end has
 * failedAt, the 1-based number of the move that fails, and reason, why (the texts of
 * kravix-batch --check); one that plays but leaves tokens off their homes has failedAt null and
 * a reason too. solved: every token stands on a home now. Keys, when the player has the focus:
 * arrows left/right a move, up/down (or shift+arrows) a push, Home, End, space to play.
 */
(function () {
  "use strict";

  var FLOOR = " -_";
  var GRID_FIRST = "# _-";
  var STEPS = { l: [-1, 0], u: [0, -1], r: [1, 0], d: [0, 1] };
  var SVG = "http://www.w3.org/2000/svg";
  var CELL = 32;

  function isGridLine(line) {
    return line !== "" && GRID_FIRST.indexOf(line[0]) >= 0 && line.indexOf("#") >= 0;
  }

  function key(x, y) {
    return x + "," + y;
  }

  // The board as the solver reads it (check.py's read_board does the same): cells outside a
  // row's span, and past its end, are walls for the replay and left undrawn.
  function parse(levelText) {
    var rows = String(levelText || "").split("\n").map(function (l) {
      return l.replace(/\r$/, "");
    }).filter(isGridLine).map(function (l) {
      return l.split(";")[0];
    });
    var columns = 0;
    rows.forEach(function (r) {
      columns = Math.max(columns, r.length);
    });
    var board = { columns: columns, rows: rows.length, cells: [], homes: {}, tokens: [],
                  pusher: null };
    rows.forEach(function (row, y) {
      var start = 0, end = row.length;
      while (start < end && FLOOR.indexOf(row[start]) >= 0) start++;
      while (end > start && FLOOR.indexOf(row[end - 1]) >= 0) end--;
      var line = [];
      for (var x = 0; x < columns; x++) {
        var inside = x >= start && x < end;
        var c = inside ? row[x] : "";
        line.push(!inside ? "outside" : c === "#" ? "wall" : "floor");
        if (!inside) continue;
        if (".x*T+P".indexOf(c) >= 0) board.homes[key(x, y)] = true;
        if ("$t*T".indexOf(c) >= 0) board.tokens.push([x, y]);
        if ("@p+P".indexOf(c) >= 0) board.pusher = [x, y];
      }
      board.cells.push(line);
    });
    return board;
  }

  function blocked(board, x, y) {
    return y < 0 || y >= board.rows || x < 0 || x >= board.columns ||
      board.cells[y][x] !== "floor";
  }

  // Python's repr of one character, so that the reason reads as kravix-batch --check writes it.
  function charRepr(c) {
    var code = c.charCodeAt(0);
    if (c === "'") return "\"'\"";
    if (c === "\\") return "'\\\\'";
    var named = { "\t": "\\t", "\n": "\\n", "\r": "\\r" }[c];
    if (named) return "'" + named + "'";
    if (code < 0x20 || (code >= 0x7f && code <= 0xa0) || code === 0xad) {
      return "'\\x" + (code < 16 ? "0" : "") + code.toString(16) + "'";
    }
    return "'" + c + "'";
  }

  function plural(n, one, many) {
    return n + " " + (n === 1 ? one : many);
  }

  // Plays the moves on the board once and keeps each move's change, so that stepping either
  // way is one undo or redo. The rules and texts are those of kravix-batch --check.
  function replay(board, moves) {
    var tokens = {};
    board.tokens.forEach(function (t, i) {
      tokens[key(t[0], t[1])] = i;
    });
    var result = { steps: [], moves: 0, pushes: 0, failedAt: null, reason: "", solves: false };
    for (var i = 0; i < moves.length; i++) {
      if ("lurdLURD".indexOf(moves[i]) >= 0) result.moves++;
      if ("LURD".indexOf(moves[i]) >= 0) result.pushes++;
    }
    if (!board.pusher) {
      result.reason = "the board has no pusher";
      return result;
    }
    var at = board.pusher.slice();
    function fail(n, reason) {
      result.failedAt = n;
      result.reason = reason;
      return result;
    }
    for (i = 0; i < moves.length; i++) {
      var c = moves[i];
      var step = STEPS[c.toLowerCase()];
      if ("lurdLURD".indexOf(c) < 0) {
        return fail(i + 1, charRepr(c) + " is not a move");
      }
      var ax = at[0] + step[0], ay = at[1] + step[1];
      if (blocked(board, ax, ay)) return fail(i + 1, "walks into a wall");
      var token = tokens[key(ax, ay)];
      var push = c !== c.toLowerCase();
      if (token !== undefined) {
        if (!push) return fail(i + 1, "a step (lower case) into a token");
        var bx = ax + step[0], by = ay + step[1];
        if (blocked(board, bx, by)) return fail(i + 1, "pushes a token into a wall");
        if (tokens[key(bx, by)] !== undefined) {
          return fail(i + 1, "pushes a token into another token");
        }
        delete tokens[key(ax, ay)];
        tokens[key(bx, by)] = token;
        result.steps.push({ from: at, to: [ax, ay], token: token, tokenTo: [bx, by] });
      } else if (push) {
        return fail(i + 1, "a push (upper case) of no token");
      } else {
        result.steps.push({ from: at, to: [ax, ay], token: null });
      }
      at = [ax, ay];
    }
    var off = 0;
    Object.keys(tokens).forEach(function (k) {
      if (!board.homes[k]) off++;
    });
    if (off) result.reason = plural(off, "token is", "tokens are") + " off the homes";
    else result.solves = true;
    return result;
  }

  var STYLE = [
    ".kravix-player{display:inline-flex;flex-direction:column;align-items:stretch;gap:6px;",
    "max-width:100%;outline:none;font:14px/1.3 system-ui,sans-serif}",
    ".kravix-player:focus-visible{box-shadow:0 0 0 2px #5b8def;border-radius:4px}",
    ".kravix-board{display:block;width:100%;height:auto;max-height:70vh}",
    ".kravix-wall{fill:#505a68}",
    ".kravix-floor{fill:#efe7d6}",
    ".kravix-home{fill:none;stroke:#c0392b;stroke-width:2.5}",
    ".kravix-token rect{fill:#e0a030;stroke:#9a6512;stroke-width:2}",
    ".kravix-token.kravix-on-home rect{fill:#3fa45b;stroke:#1f6b34}",
    ".kravix-pusher circle{fill:#2f6fd6;stroke:#173f85;stroke-width:2}",
    ".kravix-piece{transition:transform 90ms linear}",
    ".kravix-controls{display:flex;flex-wrap:wrap;gap:4px;align-items:center}",
    ".kravix-controls button{font:inherit;padding:2px 8px;border:1px solid #99a;",
    "border-radius:4px;background:#f6f7f9;cursor:pointer}",
    ".kravix-controls button:hover{background:#e6eaf2}",
    ".kravix-controls button:disabled{opacity:.45;cursor:default}",
    ".kravix-counter{font-variant-numeric:tabular-nums;margin-left:6px}",
    ".kravix-note{min-height:1.3em}",
    ".kravix-note.kravix-failed{color:#b3261e;font-weight:600}",
    ".kravix-note.kravix-solved{color:#1f7a3a;font-weight:600}"
  ].join("");

  function addStyle(doc) {
    if (doc.getElementById("kravix-player-style")) return;
    var style = doc.createElement("style");
    style.id = "kravix-player-style";
    style.textContent = STYLE;
    (doc.head || doc.documentElement).appendChild(style);
  }

  function svg(name, attrs, parent) {
    var e = document.createElementNS(SVG, name);
    Object.keys(attrs).forEach(function (a) {
      e.setAttribute(a, attrs[a]);
    });
    if (parent) parent.appendChild(e);
    return e;
  }

  function place(element, cell) {
    element.setAttribute("transform", "translate(" + cell[0] * CELL + " " + cell[1] * CELL + ")");
  }

  function drawBoard(board) {
    var width = Math.max(1, board.columns) * CELL, height = Math.max(1, board.rows) * CELL;
    var root = svg("svg", { "class": "kravix-board", viewBox: "0 0 " + width + " " + height,
                            role: "img" });
    // Not wider than 40 px a cell, so that a small board stays a small picture.
    root.style.maxWidth = board.columns * 40 + "px";
    var ground = svg("g", {}, root);
    board.cells.forEach(function (line, y) {
      line.forEach(function (cell, x) {
        if (cell === "outside") return;
        svg("rect", { "class": cell === "wall" ? "kravix-wall" : "kravix-floor",
                      x: x * CELL, y: y * CELL, width: CELL + 0.5, height: CELL + 0.5 }, ground);
      });
    });
    Object.keys(board.homes).forEach(function (k) {
      var xy = k.split(",").map(Number);
      svg("circle", { "class": "kravix-home", cx: xy[0] * CELL + CELL / 2,
                      cy: xy[1] * CELL + CELL / 2, r: CELL / 5 }, ground);
    });
    var tokens = board.tokens.map(function (t) {
      var g = svg("g", { "class": "kravix-token kravix-piece" }, root);
      svg("rect", { x: 4, y: 4, width: CELL - 8, height: CELL - 8, rx: 4 }, g);
      place(g, t);
      return g;
    });
    var pusher = null;
    if (board.pusher) {
      pusher = svg("g", { "class": "kravix-pusher kravix-piece" }, root);
      svg("circle", { cx: CELL / 2, cy: CELL / 2, r: CELL / 2 - 6 }, pusher);
      place(pusher, board.pusher);
    }
    return { root: root, tokens: tokens, pusher: pusher };
  }

  function create(container, levelText, moves) {
    addStyle(document);
    var board = parse(levelText);
    var wrap = document.createElement("div");
    wrap.className = "kravix-player";
    var picture = drawBoard(board);
    wrap.appendChild(picture.root);
    container.appendChild(wrap);

    var withMoves = moves !== null && moves !== undefined;
    var run = replay(board, withMoves ? String(moves) : "");
    var reach = run.steps.length;
    var pos = 0, pushed = 0, timer = null;
    var tokenAt = board.tokens.map(function (t) {
      return t.slice();
    });

    function isPush(i) {
      return run.steps[i].token !== null;
    }

    function onHome(cell) {
      return !!board.homes[key(cell[0], cell[1])];
    }

    function paintToken(i) {
      place(picture.tokens[i], tokenAt[i]);
      picture.tokens[i].classList.toggle("kravix-on-home", onHome(tokenAt[i]));
    }
    tokenAt.forEach(function (t, i) {
      paintToken(i);
    });

    function forward() {
      var s = run.steps[pos++];
      place(picture.pusher, s.to);
      if (s.token !== null) {
        tokenAt[s.token] = s.tokenTo;
        paintToken(s.token);
        pushed++;
      }
    }

    function back() {
      var s = run.steps[--pos];
      place(picture.pusher, s.from);
      if (s.token !== null) {
        tokenAt[s.token] = s.to;
        paintToken(s.token);
        pushed--;
      }
    }

    function state() {
      var home = tokenAt.filter(onHome).length;
      return { move: pos, moves: run.moves, push: pushed, pushes: run.pushes,
               tokensHome: home, tokens: tokenAt.length, solved: home === tokenAt.length,
               failedAt: run.failedAt, reason: run.reason, reach: reach };
    }

    var controller = {
      element: wrap,
      board: board,
      state: state,
      toStart: function () {
        while (pos > 0) back();
        update();
      },
      toEnd: function () {
        while (pos < reach) forward();
        update();
      },
      stepMove: function (delta) {
        if (delta > 0 && pos < reach) forward();
        else if (delta < 0 && pos > 0) back();
        update();
      },
      // Forward to just after the next push; back to just after the push before the last
      // one played (or the start), so that either way the push counter changes by one.
      stepPush: function (delta) {
        if (delta > 0 && pos < reach) {
          do forward(); while (pos < reach && !isPush(pos - 1));
        } else if (delta < 0 && pos > 0) {
          var target = Math.max(0, pushed - 1);
          do back(); while (pos > 0 && (pushed > target || !isPush(pos - 1)));
        }
        update();
      },
      play: function () {
        if (timer || !withMoves) return;
        if (pos >= reach) controller.toStart();
        timer = setInterval(function () {
          if (pos >= reach) controller.pause();
          else controller.stepMove(1);
        }, 140);
        update();
      },
      pause: function () {
        if (timer) clearInterval(timer);
        timer = null;
        update();
      }
    };

    var buttons = {}, counter = null, note = null;
    if (withMoves) {
      wrap.tabIndex = 0;
      var bar = document.createElement("div");
      bar.className = "kravix-controls";
      [["start", "|\u00ab", "To the start (Home)", controller.toStart],
       ["backPush", "\u00ab push", "Back a push (Down)", function () { controller.stepPush(-1); }],
       ["backMove", "\u2039 move", "Back a move (Left)", function () { controller.stepMove(-1); }],
       ["play", "play", "Play or pause (Space)", function () {
         if (timer) controller.pause(); else controller.play();
       }],
       ["move", "move \u203a", "Forward a move (Right)", function () { controller.stepMove(1); }],
       ["push", "push \u00bb", "Forward a push (Up)", function () { controller.stepPush(1); }],
       ["end", "\u00bb|", "To the end (End)", controller.toEnd]].forEach(function (b) {
        var button = document.createElement("button");
        button.type = "button";
        button.textContent = b[1];
        button.title = b[2];
        button.setAttribute("aria-label", b[2]);
        button.dataset.action = b[0];
        button.addEventListener("click", function () {
          if (b[0] !== "play") controller.pause();
          b[3]();
          wrap.focus({ preventScroll: true });
        });
        buttons[b[0]] = button;
        bar.appendChild(button);
      });
      counter = document.createElement("span");
      counter.className = "kravix-counter";
      bar.appendChild(counter);
      wrap.appendChild(bar);
      note = document.createElement("div");
      note.className = "kravix-note";
      wrap.appendChild(note);
      wrap.addEventListener("keydown", function (e) {
        var action = { ArrowLeft: e.shiftKey ? "backPush" : "backMove",
                       ArrowRight: e.shiftKey ? "push" : "move", ArrowDown: "backPush",
                       ArrowUp: "push", Home: "start", End: "end", " ": "play" }[e.key];
        if (!action || e.altKey || e.ctrlKey || e.metaKey) return;
        e.preventDefault();
        buttons[action].click();
      });
    }

    function update() {
      if (!withMoves) return;
      var s = state();
      counter.textContent = "move " + s.move + "/" + s.moves + ", push " + s.push + "/" +
        s.pushes;
      buttons.start.disabled = buttons.backPush.disabled = buttons.backMove.disabled = pos === 0;
      buttons.end.disabled = buttons.push.disabled = buttons.move.disabled = pos >= reach;
      buttons.play.textContent = timer ? "pause" : "play";
      buttons.play.disabled = reach === 0;
      note.className = "kravix-note";
      if (run.failedAt !== null && pos >= reach) {
        note.textContent = "Stops at move " + run.failedAt + ": " + run.reason;
        note.classList.add("kravix-failed");
      } else if (pos >= reach && run.reason) {
        note.textContent = "Ends unsolved: " + run.reason;
        note.classList.add("kravix-failed");
      } else if (pos >= reach && s.solved) {
        note.textContent = "Solved: every token is on a home";
        note.classList.add("kravix-solved");
      } else {
        note.textContent = s.tokensHome + " of " + s.tokens + " tokens on homes";
      }
    }
    update();
    return controller;
  }

  window.KravixPlayer = { create: create, parse: parse, replay: replay };
})();
