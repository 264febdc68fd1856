"""The display as a screen reader user meets it, on the accessibility bus:
sign-on, the verify-code change window and division by keyboard, the chart reached by Tab and said in words (its
thresholds those of the exam-data call), the comparison's shift tables
reached by Tab and read cell by cell, the exam list and a notice heard
with their texts and buttons, the table and the key opened by
their shortcuts; every object that takes the focus has a name and a role.

usage: accessibility_test.py DISPLAY SERVER RPC-TOOL (inside run_with_accessibility.sh)"""

import os
import sqlite3
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake"))
import accessibility_walk as walk  # noqa: E402

USER = "HEARING,HENRY"


def latest_exam_with_an_earlier(db):
    """The newest exam of a patient with more than one: it has one to compare with."""
    with sqlite3.connect(db) as connection:
        return connection.execute(
            "SELECT p.ien, p.value FROM data_values p JOIN data_values d "
            "ON d.file = p.file AND d.ien = p.ien AND d.field = '.01' "
            "WHERE p.file = '509850.9' AND p.field = '.02' AND p.value IN "
            "(SELECT value FROM data_values WHERE file = '509850.9' AND field = '.02' "
            "GROUP BY value HAVING COUNT(*) > 1) "
            "ORDER BY CAST(d.value AS REAL) DESC LIMIT 1").fetchone()


def exam_lines(rpc_tool, server, dfn, ien):
    access, verify = server.codes[USER]
    env = dict(os.environ, TOLVANE_ACCESS=access, TOLVANE_VERIFY=verify)
    reply = subprocess.run([rpc_tool, "-s", "127.0.0.1", "-p", str(server.port), "--context", "ZEHLPILU3",
                            "ZEHLAUD1", str(dfn), str(ien)], env=env, check=True, capture_output=True, text=True)
    return reply.stdout.splitlines()


def expected_air(lines, first, last):
    """The plain air thresholds of an ear's frequency lines, as the chart draws them."""
    said = []
    for line in lines[first:last + 1]:
        pieces = line.split("^") + [""] * 12
        if pieces[0].isdigit() and pieces[3].isdigit():
            masked = pieces[5] not in ("", "CNM") and pieces[5].lstrip("-").isdigit() and int(pieces[5]) > 0
            said.append(f"{pieces[0]} Hz {pieces[3]} dB" + (" masked" if masked else ""))
    return said


def change_window(checks, app, events, verify):
    """Change Verify Code ticked on the sign-on: the change window's boxes
    named, its codes never heard; leaving it goes on with the sign-on."""
    change = walk.wait_for("the verify-code change window", lambda: walk.window(app, "Change TOLVANE Verify Code"))
    faults = walk.unnamed_focusables(change)
    checks.expect(not faults, "change window: unnamed focusable objects: " + "; ".join(faults))
    boxes = {name: walk.find(change, name, "password text")
             for name in ("Old verify code", "New verify code", "Confirm new verify code")}
    checks.expect(all(boxes.values()), f"the change window's codes are password texts: {boxes!r}")
    events.wait_for("the new code focused", lambda: walk.focused(app) is not None
                    and walk.focused(app).name == "New verify code")
    new_code = "NEWCODE7%"
    walk.type_text(new_code)
    walk.keys("Tab")
    walk.type_text(new_code)
    # The boxes tell how many characters they hold, never which.
    events.wait_for("the confirmation typed", lambda: all(
        boxes[name].queryText().characterCount == len(new_code) for name in ("New verify code",
                                                                            "Confirm new verify code")))
    for name, box in boxes.items():
        heard = [box.name, box.description, walk.text_of(box)]
        checks.expect(not any(code in said for said in heard for code in (verify, new_code)),
                      f"{name}: no code is exposed: {heard!r}")
    walk.keys("Escape")
    walk.wait_for("the change window gone", lambda: walk.window(app, "Change TOLVANE Verify Code") is None)


def shift_tables_by_keyboard(checks, app, events, main_window):
    """The comparison's shift tables reached by Tab, read cell by cell."""
    for ear in ("Right", "Left"):
        table = walk.wait_for(f"the {ear.lower()} ear's shift table",
                              lambda: walk.find(main_window, f"{ear} ear shifts", "table"))
        cells = [n.name for n in walk.descendants(table) if walk.role(n) == "table cell"]
        checks.expect(any(" Hz, shift in dB: " in name for name in cells),
                      f"the {ear.lower()} shift cells say frequency and column: {cells[:6]!r}")
    # As a listener does: Tab until the right ear's table is heard.
    reached = False
    for _ in range(20):
        events.gained.clear()
        walk.keys("Tab")
        try:
            heard = events.wait_for("a control heard", lambda: events.gained[-1:] or None, limit=5)
        except walk.Fault:
            continue
        if heard[0] == ("table", "Right ear shifts"):
            reached = True
            break
    checks.expect(reached, "Tab reaches a shift table")
    if reached:
        events.gained.clear()
        walk.keys("Right", "Right", "Right")
        try:
            events.wait_for("a shift heard", lambda: any(
                role == "table cell" and " Hz, shift in dB: " in name for role, name in events.gained), limit=10)
        except walk.Fault:
            pass
        checks.expect(any(role == "table cell" and " Hz, shift in dB: " in name for role, name in events.gained),
                      f"the arrow keys read the shift cells: {events.gained!r}")
        walk.keys("Tab")


def find_then_notice(checks, app, events):
    """File, Get New Record: the patient's exams listed; leaving the list
    without a choice is told in a message whose text and button are heard."""
    walk.keys("alt+f", "n")
    find = walk.wait_for("the exam list", lambda: walk.window(app, "Find Patient Audiogram"))
    faults = walk.unnamed_focusables(find)
    checks.expect(not faults, "exam list: unnamed focusable objects: " + "; ".join(faults))
    exams = walk.wait_for("the exams listed", lambda: walk.find(find, "Exams", "list"))
    checks.expect(any(walk.role(n) == "list item" and n.name for n in walk.descendants(exams)),
                  "the exam list says its exams")
    walk.keys("Escape")
    notice = walk.wait_for("the notice", lambda: walk.window_starting(app, "No patient record selected"))
    checks.expect(walk.role(notice) == "alert", f"the notice is an alert, not a {walk.role(notice)}")
    said = [n.name for n in walk.descendants(notice) if walk.role(n) == "label" and n.name]
    checks.expect(said == ["No patient record selected"], f"the alert says the notice: {said!r}")
    faults = walk.unnamed_focusables(notice)
    checks.expect(not faults, "the notice: unnamed focusable objects: " + "; ".join(faults))
    checks.expect(walk.find(notice, "OK", "push button") is not None, "the notice has its OK button")
    events.gained.clear()
    walk.keys("Return")
    walk.wait_for("the notice gone", lambda: walk.window_starting(app, "No patient record selected") is None)


def main(display, server_program, rpc_tool):
    checks = walk.Checks()
    with tempfile.TemporaryDirectory() as folder:
        server = walk.ReferenceServer(server_program, folder)
        ien, dfn = latest_exam_with_an_earlier(server.db)
        lines = exam_lines(rpc_tool, server, dfn, ien)
        program = walk.start_program(display, folder, "S=127.0.0.1", f"P={server.port}", f"DFN={dfn}", f"IEN={ien}")
        with walk.running(checks, program, server):
            events = walk.FocusEvents()
            app = walk.wait_for("the display on the accessibility bus", lambda: walk.application(program.pid))
            sign_on = walk.wait_for("the sign-on window", lambda: walk.window(app, "TOLVANE Sign-on"))
            faults = walk.unnamed_focusables(sign_on)
            checks.expect(not faults, "sign-on window: unnamed focusable objects: " + "; ".join(faults))
            events.wait_for("the access code focused", lambda: ("password text", "Access code") in events.gained)
            # A user of two divisions: the division list comes next.
            access, verify = server.codes["AUDIOLOGIST,ANNA"]
            walk.type_text(access)
            walk.keys("Tab")
            walk.type_text(verify)
            walk.keys("Tab", "space", "Return")
            change_window(checks, app, events, verify)
            divisions = walk.wait_for("the division list", lambda: walk.window(app, "Select Division"))
            faults = walk.unnamed_focusables(divisions)
            checks.expect(not faults, "division window: unnamed focusable objects: " + "; ".join(faults))
            listed = walk.find(divisions, "Division", "list")
            checks.expect(listed is not None and "Must Select Division" in listed.description,
                          "the division list is named and says what to do")
            walk.keys("Down", "Return")
            main_window = walk.wait_for("the audiogram window",
                                        lambda: walk.window_starting(app, "Audiogram Display"))
            chart = walk.wait_for("the chart said in words", lambda: next(
                (n for n in walk.descendants(main_window) if n.name == "Audiogram" and n.description), None))
            walk.screenshot("display")
            faults = walk.unnamed_focusables(main_window)
            checks.expect(not faults, "audiogram window: unnamed focusable objects: " + "; ".join(faults[:8]))
            description = chart.description
            for ear, first, last in (("Right", 2, 11), ("Left", 14, 23)):
                air = expected_air(lines, first, last)
                checks.expect(bool(air), f"the seeded exam has plain {ear.lower()} air thresholds")
                sentence = next((s for s in description.split(". ") if s.startswith(f"{ear} ear air: ")), "")
                for threshold in air:
                    checks.expect(threshold in sentence, f"the chart says {ear} {threshold!r}: {sentence!r}")
            checks.expect("Table (Ctrl+T)" in description, f"the description names the table's shortcut: "
                          f"{description!r}")
            events.gained.clear()
            walk.keys("Tab")
            events.wait_for("the chart reached by Tab", lambda: any(name == "Audiogram" for _, name in events.gained),
                            limit=10)
            # The comparison chosen by keyboard: View, Compare with Earlier Exam.
            walk.keys("alt+v", "e")
            choice = walk.wait_for("the earlier exams", lambda: walk.window(app, "Compare with Earlier Exam"))
            faults = walk.unnamed_focusables(choice)
            checks.expect(not faults, "comparison choice: unnamed focusable objects: " + "; ".join(faults))
            walk.keys("Return")
            walk.wait_for("the comparison shown", lambda: any(
                walk.role(n) == "table column header" and n.name == "Shift (dB)"
                for n in walk.descendants(main_window, showing_only=True)))
            shift_tables_by_keyboard(checks, app, events, main_window)
            find_then_notice(checks, app, events)
            walk.keys("ctrl+t")
            table = walk.wait_for("the table window", lambda: next(
                (w for w in app if w is not None and w is not main_window and walk.role(w) in ("frame", "dialog")
                 and "Audiogram" not in w.name), None))
            faults = walk.unnamed_focusables(table)
            checks.expect(not faults, f"table window {table.name!r}: unnamed focusable objects: " + "; ".join(faults))
            # The painted grids said cell by cell: the right ear's air levels among them.
            grid = walk.wait_for("the right air grid", lambda: walk.find(table, "Air conduction, 250 to 8000 Hz, "
                                                                               "right ear"))
            cells = set(grid.description.replace("; ", ", ").split(", "))
            for threshold in expected_air(lines, 2, 11):
                level = threshold.split(" Hz ")[1].split(" dB")[0]
                checks.expect(level in cells, f"the air grid says {level}: {grid.description!r}")
            walk.keys("Escape")
            walk.keys("ctrl+k")
            key = walk.wait_for("the key window", lambda: walk.window(app, "Audiogram Key"))
            picture = walk.wait_for("the key in words", lambda: walk.find(key, "Key to audiogram symbols"))
            checks.expect("Air conduction: right ear, a circle; left ear, a cross." in picture.description,
                          f"the key says its rows: {picture.description!r}")
            checks.expect("right ear is red and the left ear blue" in picture.description,
                          "the key says the ears' colours")
    return checks.report()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3]))
