"""What a screen reader finds on the accessibility bus: the programs'
windows walked with pyatspi, keys typed through the X server, waits on a
condition with a time limit. Run under cmake/run_with_accessibility.sh."""

import contextlib
import os
import subprocess
import time

import pyatspi

LIMIT_S = 30.0


class Fault(Exception):
    pass


def wait_for(what, probe, limit=LIMIT_S):
    """Polls probe until it returns something true; that is returned."""
    deadline = time.monotonic() + limit
    last_error = None
    while time.monotonic() < deadline:
        try:
            found = probe()
            if found:
                return found
        except Exception as error:  # the tree changes under the walker
            last_error = error
        time.sleep(0.1)
    raise Fault(f"waited {limit:.0f} s for {what}" + (f" (last error: {last_error})" if last_error else ""))


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def descendants(node, showing_only=False):
    """Every object under node, depth first; a vanished one is skipped."""
    stack = [node]
    while stack:
        current = stack.pop()
        try:
            count = current.childCount
        except Exception:
            continue
        for index in reversed(range(count)):
            try:
                child = current.getChildAtIndex(index)
            except Exception:
                continue
            if child is None:
                continue
            if showing_only and not child.getState().contains(pyatspi.STATE_SHOWING):
                continue
            yield child
            stack.append(child)


def role(node):
    return node.getRoleName()


def has_state(node, state):
    return node.getState().contains(state)


def window(app, title, role_name=None):
    for child in app:
        if child is not None and child.name == title and (role_name is None or role(child) == role_name):
            return child
    return None


def window_starting(app, text):
    """A top window whose title, or, for an alert, whose message starts with text."""
    for child in app:
        if child is None:
            continue
        if child.name.startswith(text):
            return child
        for node in descendants(child):
            if role(node) == "label" and node.name.startswith(text):
                return child
    return None


def find(root, name, role_name=None):
    for node in descendants(root):
        if node.name == name and (role_name is None or role(node) == role_name):
            return node
    return None


def focused(app):
    for top in app:
        if top is None:
            continue
        for node in descendants(top, showing_only=True):
            if has_state(node, pyatspi.STATE_FOCUSED):
                return node
    return None


def describe(node):
    try:
        parent = node.parent
        where = f" in {role(parent)} {parent.name!r}" if parent is not None else ""
        return f"{role(node)} {node.name!r}{where} ({node.description!r})"
    except Exception:
        return "a vanished object"


def spoken_name(node):
    """What a reader says an object is: a combo box by the label it is
    labelled by (its own name is its current text), others by their name."""
    if role(node) == "combo box":
        labels = [target.name for relation in node.getRelationSet()
                  if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
                  for target in (relation.getTarget(i) for i in range(relation.getNTargets()))]
        return " ".join(labels)
    return node.name


def unnamed_focusables(root):
    """Objects that take the focus but that a listener could not name or place."""
    faults = []
    for node in descendants(root):
        try:
            if not has_state(node, pyatspi.STATE_FOCUSABLE) or not has_state(node, pyatspi.STATE_VISIBLE):
                continue
            if not spoken_name(node).strip() or role(node) in ("", "unknown", "invalid"):
                faults.append(describe(node))
        except Exception:
            continue
    return faults


def text_of(node):
    """The text a reader would speak from the object's text interface."""
    try:
        text = node.queryText()
    except NotImplementedError:
        return ""
    return text.getText(0, text.characterCount)


def keys(*names):
    subprocess.run(["xdotool", "key", "--delay", "60", *names], check=True)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "40", text], check=True)


def screenshot(name):
    folder = os.environ.get("TOLVANE_SCREENSHOT_DIR")
    if folder:
        subprocess.run(["import", "-window", "root", os.path.join(folder, name + ".png")], check=False)


class Checks:
    """Collects faults so that one run reports all of them."""

    def __init__(self):
        self.faults = []
        self.passed = 0

    def expect(self, condition, message):
        if condition:
            self.passed += 1
        else:
            self.faults.append(message)
            print("FAULT:", message, flush=True)

    def report(self):
        print(f"accessibility checks: {self.passed} held, {len(self.faults)} faults")
        return 0 if not self.faults else 1


@contextlib.contextmanager
def running(checks, program, server):
    """The steps of one run: a fault ends them as a failed check with a
    screenshot; the program and the server are stopped however they end."""
    try:
        yield
    except Fault as fault:
        checks.faults.append(str(fault))
        print("FAULT:", fault, flush=True)
        screenshot("fault")
    finally:
        program.kill()
        program.wait()
        server.stop()


class FocusEvents:
    """The objects that gained the focus, as a screen reader hears of them."""

    def __init__(self):
        from gi.repository import GLib

        self._context = GLib.MainContext.default()
        self.gained = []
        pyatspi.Registry.registerEventListener(self._on_focus, "object:state-changed:focused")

    def _on_focus(self, event):
        if event.detail1:
            try:
                self.gained.append((role(event.source), event.source.name))
            except Exception:
                pass

    def pump(self):
        while self._context.iteration(False):
            pass

    def wait_for(self, what, probe, limit=LIMIT_S):
        def pumped():
            self.pump()
            return probe()

        return wait_for(what, pumped, limit)


def free_port():
    import socket

    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class ReferenceServer:
    """The reference server on loopback with the demo data; the codes it seeded."""

    def __init__(self, server_program, folder):
        import configparser

        self.db = os.path.join(folder, "demo.db")
        subprocess.run([server_program, "admin", "--db", self.db, "seed", "--demo"], check=True,
                       stdout=subprocess.DEVNULL)
        codes = configparser.ConfigParser()
        codes.read(self.db + "-demo-codes.ini")
        self.codes = {section: (codes[section]["access"], codes[section]["verify"]) for section in codes.sections()}
        self.port = free_port()
        self.log = open(os.path.join(folder, "server.log"), "w")
        self.process = subprocess.Popen(
            [server_program, "serve", "--db", self.db, "--bind", "127.0.0.1", "--port", str(self.port)],
            stdout=self.log, stderr=subprocess.STDOUT)
        wait_for("the server to listen", self._listening)

    def _listening(self):
        import socket

        if self.process.poll() is not None:
            raise Fault("the server ended: see server.log")
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                return True
        except OSError:
            return False

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        self.log.close()


def start_program(program, folder, *arguments):
    """A program as a user starts it, its settings and home inside folder."""
    env = dict(os.environ, HOME=folder, TOLVANE_SETTINGS_DIR=os.path.join(folder, "settings"))
    os.makedirs(env["TOLVANE_SETTINGS_DIR"], exist_ok=True)
    log = open(os.path.join(folder, os.path.basename(program) + ".log"), "w")
    return subprocess.Popen([program, *arguments], env=env, stdout=log, stderr=subprocess.STDOUT)


# ---- contrast, measured from grabs of the screen ---------------------------------

class Grab:
    """The whole screen as the X server shows it (a binary PPM from import)."""

    def __init__(self):
        data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], check=True,
                              capture_output=True).stdout
        fields = []
        at = 0
        while len(fields) < 4:  # magic, width, height, maximum
            while data[at:at + 1].isspace():
                at += 1
            start = at
            while not data[at:at + 1].isspace():
                at += 1
            fields.append(data[start:at])
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[at + 1:]

    def pixel(self, x, y):
        at = 3 * (y * self.width + x)
        return tuple(self.pixels[at:at + 3])


def luminance(colour):
    def channel(value):
        c = value / 255.0
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = colour
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b)


def ratio(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def strongest_change(before, after, area, ring):
    """How far a state changes the outer ring of an area: a focus frame
    against what was drawn there without it (the inside, with its blinking
    text cursor, left out)."""
    x0, y0, width, height = area
    strongest = 1.0
    for y in range(y0, y0 + height):
        for x in range(x0, x0 + width):
            if ring <= x - x0 < width - ring and ring <= y - y0 < height - ring:
                continue
            strongest = max(strongest, ratio(before.pixel(x, y), after.pixel(x, y)))
    return strongest
