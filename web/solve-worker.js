/* The solver page's worker. solve.html runs this function's source text, with one of the
 * solver modules (kravix-wasm.js) handed in, as a worker made from a Blob URL: a page opened
 * from disk may not load a worker script, nor fetch a module, from a file.
 *
 * Page -> worker: {bytes: Uint8Array, name, items: ["param=value", ...]}, once.
 * Worker -> page: {type: "text", text} as the solver flushes its console, then
 * {type: "done", status} with the program's exit status, or {type: "failed", message}.
 */
window.KravixSolveWorker = function (createModule) {
  "use strict";
  var job = null;
  var module = null;

  function run() {
    if (!job || !module)
      return;
    try {
      module.FS.writeFile(job.name, job.bytes);
      var status = module.ccall("kravixRun", "number", ["string", "string"],
                                [job.name, job.items.join("\n")]);
      postMessage({ type: "done", status: status });
    } catch (e) {
      postMessage({ type: "failed", message: String(e && e.message || e) });
    }
    job = null;
  }

  self.onmessage = function (event) {
    job = event.data;
    run();
  };
  createModule({
    onText: function (text) {
      postMessage({ type: "text", text: text });
    },
    printErr: function () {}
  }).then(function (m) {
    module = m;
    run();
  }, function (e) {
    postMessage({ type: "failed", message: "the solver module did not load: " + e });
  });
};
