"""Headless Chromium for the page tests, driven over the DevTools protocol on a pipe (its
--remote-debugging-pipe), with nothing but Python's standard library.

    from browser import Browser, find_chromium
    with Browser() as b:                      # raises NoBrowser when there is no Chromium
        page = b.open_page("file:///.../report.html", width=1100, height=900)
        page.evaluate("document.title")       # a JSON value back; a thrown error raises
        page.wait_for("window.kravixPage")    # until the expression is truthy in JavaScript
        page.click("button[data-action=end]") # the element's click(), found by selector
        page.key("ArrowRight")                # a key pressed on the focused element
        page.screenshot("out.png")            # the viewport, as PNG
        page.close()                          # (the tab in front is the one that renders)
        page.errors                           # console errors, uncaught exceptions, log errors
        page.requests                         # URLs the page asked for other than file:, data:

Chromium is KRAVIX_CHROMIUM, else chromium (or chromium-browser, google-chrome) on the PATH.
"""
import base64
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time

FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--disable-extensions", "--hide-scrollbars", "--mute-audio",
         "--allow-file-access-from-files", "--remote-debugging-pipe"]
LOCAL_SCHEMES = ("file:", "data:", "about:", "blob:")


class NoBrowser(Exception):
    pass


class BrowserError(Exception):
    pass


def find_chromium():
    given = os.environ.get("KRAVIX_CHROMIUM")
    if given:
        return given if os.access(given, os.X_OK) else None
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


class Browser:
    def __init__(self, executable=None, timeout=30):
        self.executable = executable or find_chromium()
        if not self.executable:
            raise NoBrowser("no Chromium: install Debian's chromium, or name it in "
                            "KRAVIX_CHROMIUM")
        self.timeout = timeout
        self.profile = tempfile.mkdtemp(prefix="kravix-chromium-")
        flags = FLAGS + [f"--user-data-dir={self.profile}"]
        # Chromium's sandbox refuses to run as root.
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        to_browser, self._in = os.pipe()
        self._out, from_browser = os.pipe()

        def pipes():
            # Through copies: dup2 onto the same number would keep the close-on-exec flag.
            reading, writing = os.dup(to_browser), os.dup(from_browser)
            os.dup2(reading, 3)
            os.dup2(writing, 4)

        self.log = open(os.path.join(self.profile, "stderr.log"), "wb")
        self.process = subprocess.Popen([self.executable] + flags + ["about:blank"],
                                        stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=self.log, preexec_fn=pipes, close_fds=False,
                                        start_new_session=True)
        os.close(to_browser)
        os.close(from_browser)
        self._next = 0
        self._replies = {}
        self._listeners = []
        self._lock = threading.Condition()
        self._closed = False
        threading.Thread(target=self._read, daemon=True).start()
        self.pages = []

    # ------------------------------------------------------------ the protocol

    def _read(self):
        buffer = b""
        while True:
            try:
                chunk = os.read(self._out, 1 << 16)
            except OSError:
                chunk = b""
            if not chunk:
                with self._lock:
                    self._closed = True
                    self._lock.notify_all()
                return
            buffer += chunk
            while b"\0" in buffer:
                message, buffer = buffer.split(b"\0", 1)
                data = json.loads(message)
                with self._lock:
                    if "id" in data:
                        self._replies[data["id"]] = data
                        self._lock.notify_all()
                    listeners = list(self._listeners)
                if "method" in data:
                    for listener in listeners:
                        listener(data)

    def send(self, method, params=None, session=None, timeout=None):
        with self._lock:
            self._next += 1
            number = self._next
        message = {"id": number, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self._in, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + (timeout or self.timeout)
        with self._lock:
            while number not in self._replies:
                left = deadline - time.monotonic()
                if self._closed or left <= 0:
                    raise BrowserError(f"no answer to {method}" +
                                       (" (the browser ended)" if self._closed else ""))
                self._lock.wait(left)
            reply = self._replies.pop(number)
        if "error" in reply:
            raise BrowserError(f"{method}: {reply['error'].get('message')}")
        return reply.get("result", {})

    def listen(self, listener):
        with self._lock:
            self._listeners.append(listener)

    # ------------------------------------------------------------ pages

    def open_page(self, url, width=1100, height=900, wait=True):
        target = self.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.send("Target.attachToTarget", {"targetId": target,
                                                      "flatten": True})["sessionId"]
        page = Page(self, session, target)
        self.pages.append(page)
        # Only the tab in front renders, and with it run the observers that draw lazily.
        page.send("Page.bringToFront")
        page.resize(width, height)
        page.go(url, wait)
        return page

    def close(self):
        if self.process.poll() is None:
            try:
                self.send("Browser.close", timeout=5)
            except BrowserError:
                pass
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        for fd in (self._in, self._out):
            try:
                os.close(fd)
            except OSError:
                pass
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Page:
    def __init__(self, browser, session, target):
        self.browser, self.session, self.target = browser, session, target
        self.errors, self.requests = [], []
        self._loaded = threading.Event()
        browser.listen(self._event)
        for domain in ("Page", "Runtime", "Log", "Network"):
            self.send(f"{domain}.enable")

    def send(self, method, params=None, timeout=None):
        return self.browser.send(method, params, self.session, timeout)

    def _event(self, data):
        if data.get("sessionId") != self.session:
            return
        method, params = data["method"], data.get("params", {})
        if method == "Page.loadEventFired":
            self._loaded.set()
        elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
            self.errors.append("console: " + " ".join(
                str(a.get("value", a.get("description", ""))) for a in params.get("args", [])))
        elif method == "Runtime.exceptionThrown":
            d = params.get("exceptionDetails", {})
            self.errors.append("exception: " + d.get("exception", {}).get("description",
                                                                          d.get("text", "")))
        elif method == "Log.entryAdded" and params.get("entry", {}).get("level") == "error":
            self.errors.append("log: " + params["entry"].get("text", ""))
        elif method == "Network.requestWillBeSent":
            url = params.get("request", {}).get("url", "")
            if not url.startswith(LOCAL_SCHEMES):
                self.requests.append(url)

    def close(self):
        self.browser.send("Target.closeTarget", {"targetId": self.target})

    def resize(self, width, height):
        self.send("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})

    def go(self, url, wait=True):
        self._loaded.clear()
        reply = self.send("Page.navigate", {"url": url})
        if reply.get("errorText"):
            raise BrowserError(f"cannot open {url}: {reply['errorText']}")
        if wait and not self._loaded.wait(self.browser.timeout):
            raise BrowserError(f"{url} did not finish loading")

    def evaluate(self, expression):
        reply = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                               "awaitPromise": True})
        if "exceptionDetails" in reply:
            d = reply["exceptionDetails"]
            raise BrowserError(f"{expression[:60]!r} threw: " +
                               d.get("exception", {}).get("description", d.get("text", "")))
        return reply.get("result", {}).get("value")

    def wait_for(self, expression, timeout=10):
        """Waits until the expression is truthy in JavaScript's terms (a node is, though it
        comes back as {})."""
        deadline = time.monotonic() + timeout
        while True:
            if self.evaluate(f"!!({expression})"):
                return True
            if time.monotonic() > deadline:
                raise BrowserError(f"waited {timeout} s in vain for {expression!r}")
            time.sleep(0.05)

    def click(self, selector):
        found = self.evaluate(f"(function(){{var e=document.querySelector({json.dumps(selector)});"
                              "if(!e)return false;e.click();return true;})()")
        if not found:
            raise BrowserError(f"no element {selector!r} to click")

    def key(self, name, code=None, key_code=0, text=None):
        """Presses one key (a DOM key name such as "ArrowRight" or " ") on the focused element."""
        for kind in ("keyDown", "keyUp"):
            params = {"type": kind, "key": name, "code": code or name,
                      "windowsVirtualKeyCode": key_code}
            if text and kind == "keyDown":
                params["text"] = text
            self.send("Input.dispatchKeyEvent", params)

    def screenshot(self, path):
        data = self.send("Page.captureScreenshot", {"format": "png"})["data"]
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))
        return path
