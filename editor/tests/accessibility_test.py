"""The editor as a screen reader user meets it, on the accessibility bus:
sign-on, a new exam, a refused and an accepted threshold, Save and Print,
all by keyboard; every object that takes the focus on the way has a name
and a role, the boxes the paper form's names, a refusal is an alert.

usage: accessibility_test.py EDITOR SERVER (inside run_with_accessibility.sh)"""

import os
import sqlite3
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake"))
import accessibility_walk as walk  # noqa: E402

SIGN_ON = "TOLVANE Sign-on"
NEW_QUESTION = "Do you want to add a NEW audiogram?"
FIRST_BOX = "Right air initial, 250 Hz"
SAMPLE_BOXES = [
    ("Pure Tones", "Right air initial, 4000 Hz", "text"),
    ("Pure Tones", "Left bone masking, 1000 Hz", "text"),
    ("Pure Tones", "Right, consistency", "combo box"),
    ("Speech Audiometry", "Left ear, test 3, score %", "text"),
    ("Speech Audiometry", "Material", "combo box"),
    ("Acoustic Immittance", "Middle ear pressure (daPa), right probe", "text"),
    ("Acoustic Immittance", "Tympanogram type, left probe", "combo box"),
    ("Audiogram Entry", "Examining audiologist", "combo box"),
    ("Audiogram Entry", "Transducer type", "panel"),
    ("Audiogram Entry", "Date signed", "text"),
]
TAB_KEYS = {"Audiogram Entry": "alt+e", "Pure Tones": "alt+t", "Speech Audiometry": "alt+a",
            "Acoustic Immittance": "alt+i"}


def all_named(checks, window, where):
    faults = walk.unnamed_focusables(window)
    checks.expect(not faults, f"{where}: focusable objects without a name or role: " + "; ".join(faults[:8]))


def sign_on(checks, app, events, access, verify):
    window = walk.wait_for("the sign-on window", lambda: walk.window(app, SIGN_ON))
    walk.screenshot("sign-on")
    all_named(checks, window, "sign-on window")
    for name in ("Access code", "Verify code"):
        checks.expect(walk.find(window, name, "password text") is not None,
                      f"the sign-on window has a password text named {name!r}")
    events.wait_for("the focus in the access code", lambda: ("password text", "Access code") in events.gained
                    or (walk.focused(app) is not None and walk.focused(app).name == "Access code"))
    walk.type_text(access)
    box = walk.find(window, "Access code")
    heard = [box.name, box.description, walk.text_of(box)]
    checks.expect(not any(access in said for said in heard), f"the access code is never exposed: {heard!r}")
    walk.keys("Tab")
    walk.type_text(verify)
    box = walk.find(window, "Verify code")
    heard = [box.name, box.description, walk.text_of(box)]
    checks.expect(not any(verify in said for said in heard), f"the verify code is never exposed: {heard!r}")
    walk.keys("Return")


def open_new_exam(checks, app):
    question = walk.wait_for("the new-exam question", lambda: walk.window_starting(app, NEW_QUESTION))
    checks.expect(walk.role(question) == "alert", f"the question is an alert, not a {walk.role(question)}")
    all_named(checks, question, "the new-exam question")
    for button in ("Yes", "No"):
        checks.expect(walk.find(question, button, "push button") is not None, f"the question has {button}")
    walk.keys("y")
    look_up = walk.wait_for("the patient look-up", lambda: walk.window_starting(app, "Use FIND."))
    walk.screenshot("look-up")
    all_named(checks, look_up, "patient look-up")
    walk.wait_for("the patients listed", lambda: walk.find(look_up, "SMITH,JOHN A    666-12-3456", "list item"))
    walk.type_text("SM")
    walk.keys("Return")
    date = walk.wait_for("the date question", lambda: walk.window_starting(app, "Enter EXAM Date"))
    all_named(checks, date, "the date question")
    walk.type_text("NOW")
    walk.keys("Return")
    return walk.wait_for("the exam form", lambda: walk.window_starting(app, "Audiogram Edit for"))


def walk_tabs(checks, form):
    for tab, key in TAB_KEYS.items():
        walk.keys(key)
        walk.wait_for(f"the {tab} tab in front", lambda: any(
            walk.role(n) == "filler" and n.name == tab for n in walk.descendants(form, showing_only=True)))
        walk.screenshot("tab " + tab)
        if tab == "Audiogram Entry":
            # The other tabs open once the user has been on this one's boxes.
            walk.keys("Tab")
        faults = walk.unnamed_focusables(form)
        checks.expect(not faults, f"{tab}: focusable objects without a name or role: " + "; ".join(faults[:8]))
        for sample_tab, name, role in SAMPLE_BOXES:
            if sample_tab == tab:
                found = [n for n in walk.descendants(form) if walk.role(n) == role and walk.spoken_name(n) == name]
                checks.expect(len(found) == 1, f"{tab}: one {role} said as {name!r}, not {len(found)}")


def refuse_then_accept(checks, app, events, form):
    walk.keys("alt+t")
    box = walk.wait_for("the first box", lambda: walk.find(form, FIRST_BOX, "text"))

    def in_box(name):
        return walk.focused(app) is not None and walk.focused(app).name == name

    # The tab switch puts the focus in the page's first box; the frame is
    # measured against the same box once the focus has moved on.
    events.wait_for("the first box focused", lambda: in_box(FIRST_BOX))
    walk.keys("Tab")
    events.wait_for("the next box focused", lambda: in_box("Right air initial, 500 Hz"))
    unfocused = walk.Grab()
    walk.keys("shift+Tab")
    events.wait_for("the first box focused again", lambda: in_box(FIRST_BOX))
    focused = walk.Grab()
    change = walk.strongest_change(unfocused, focused, walk.extents(box), 3)
    checks.expect(change >= 3.0, f"the focus frame stands out at {change:.2f}:1, not 3:1")
    walk.type_text("999")
    walk.keys("Tab")
    refusal = walk.wait_for("the refusal", lambda: next((w for w in app if w is not None and walk.role(w) == "alert"),
                                                        None))
    walk.screenshot("refusal")
    message = [n.name for n in walk.descendants(refusal) if walk.role(n) == "label" and n.name]
    checks.expect(message == ["numbers below -10 or over 105 are not allowed"],
                  f"the alert says the refusal: {message!r}")
    events.gained.clear()
    walk.keys("Return")
    events.wait_for("the focus back in the box", lambda: ("text", FIRST_BOX) in events.gained)
    checks.expect(walk.focused(app) is not None and walk.focused(app).name == FIRST_BOX,
                  "the focus is back in the refused box")
    walk.type_text("35")
    walk.keys("Tab")
    events.wait_for("the next box", lambda: ("text", "Right air initial, 500 Hz") in events.gained)


def finding_by_keyboard(checks, app, events, form):
    """A finding made by typing, reached by F6, followed by Enter to its box."""
    target = "Left air initial, 250 Hz"
    walk.keys("Tab")
    # As a listener does: the arrow key until the box's name is heard.
    for _ in range(60):
        events.gained.clear()
        walk.keys("Right")
        heard = events.wait_for("a box heard", lambda: events.gained[-1:] or None, limit=5)
        if heard[0] == ("text", target):
            break
    checks.expect(walk.focused(app) is not None and walk.focused(app).name == target,
                  f"the arrow keys reach {target!r}")
    walk.type_text("80")  # 45 dB over the right ear's 35: needs masking
    walk.keys("Tab")
    findings = walk.find(form, "Findings", "list")
    checks.expect(findings is not None, "the Checks panel's list is named Findings")
    walk.wait_for("a finding listed", lambda: any(walk.role(n) == "list item" and "250" in n.name
                                                  for n in walk.descendants(findings)))
    events.gained.clear()
    walk.keys("F6")
    events.wait_for("the findings focused", lambda: any(role == "list item" for role, _ in events.gained))
    faults = walk.unnamed_focusables(findings)
    checks.expect(not faults, "findings without a name: " + "; ".join(faults))
    events.gained.clear()
    walk.keys("Return")
    events.wait_for("Enter on the finding moving to its box",
                    lambda: ("text", "Left air initial, 250 Hz") in events.gained)


def stored_threshold(db):
    with sqlite3.connect(db) as connection:
        row = connection.execute(
            "SELECT value FROM data_values WHERE file = '509850.9' AND field = '10.02' AND "
            "ien = (SELECT MAX(ien) FROM data_values WHERE file = '509850.9')").fetchone()
    return row[0] if row else None


def save_and_print(checks, app, server, folder):
    walk.keys("alt+f", "s")
    walk.wait_for("the threshold stored", lambda: stored_threshold(server.db) == "35")
    walk.keys("alt+f", "p")
    question = walk.wait_for("the print question", lambda: walk.window(app, "Print"))
    all_named(checks, question, "the print question")
    walk.keys("Return")
    pdf = os.path.join(folder, "ZEHLPILU3E.pdf")

    def printed():
        return os.path.exists(pdf) and open(pdf, "rb").read(5) == b"%PDF-"
    walk.wait_for("the printed page", printed)
    checks.expect(printed(), "the page was printed")


def main(editor, server_program):
    checks = walk.Checks()
    with tempfile.TemporaryDirectory() as folder:
        server = walk.ReferenceServer(server_program, folder)
        program = walk.start_program(editor, folder, "S=127.0.0.1", f"P={server.port}")
        with walk.running(checks, program, server):
            events = walk.FocusEvents()
            app = walk.wait_for("the editor on the accessibility bus", lambda: walk.application(program.pid))
            sign_on(checks, app, events, *server.codes["HEARING,HENRY"])
            form = open_new_exam(checks, app)
            walk_tabs(checks, form)
            refuse_then_accept(checks, app, events, form)
            save_and_print(checks, app, server, folder)
            finding_by_keyboard(checks, app, events, form)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
