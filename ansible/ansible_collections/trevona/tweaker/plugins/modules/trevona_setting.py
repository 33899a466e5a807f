#!/usr/bin/python
# SPDX-License-Identifier: MIT
"""Ansible module: one setting of the Zemplar 5 settings file, through trevona-settings."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: trevona_setting
short_description: Sets or removes settings of the Zemplar 5 settings file
description:
  - Sets settings to values, or removes them, with C(trevona-settings) on the managed host, which
    saves the file safely and merges what another program wrote meanwhile.
  - One setting is given with I(family) and I(name); many with I(settings), which are applied
    together in one write (one lock, one save, one diff).
  - Reports a change only when the file changed. Check mode writes nothing; diff mode shows what
    changes.
version_added: "1.0.0"
author: The Trevona Settings Tweaker developers (!UNKNOWN)
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
attributes:
  check_mode:
    support: full
    details: The tool decides as the real run would, fails where it would, and writes nothing.
  diff_mode:
    support: full
    details:
      - With I(family) and I(name), the setting's value before and after, as C(Family.Name=value)
        lines.
      - With I(settings), the unified diff of the file that C(trevona-settings --diff) prints.
  platform:
    platforms: posix
options:
  family:
    description:
      - The setting's family. Matched as the tool matches it (ASCII letter case aside).
      - Required, with I(name), unless I(settings) is given.
    type: str
  name:
    description: The setting's name within its family.
    type: str
  value:
    description:
      - The value, byte for byte. Required when I(family) and I(name) are given with
        I(state=present).
    type: str
  settings:
    description:
      - "Many settings at once, as a mapping of families to mappings of names to values, for
        example C({Network: {ProxyHost: proxy.example, ProxyPort: 3128}})."
      - Values are texts; numbers are written as YAML writes them (C(3128)); quote anything else,
        such as C("yes"), which YAML would make a boolean.
      - With I(state=absent) the values are not looked at (C(null) will do).
      - Mutually exclusive with I(family), I(name) and I(value).
    type: dict
    version_added: "1.1.0"
  state:
    description:
      - C(present) sets the values; C(absent) removes the settings (a setting that is not there is
        no change, and no failure).
    type: str
    choices: [present, absent]
    default: present
  path:
    description:
      - The settings file to work on; by default the companion's own
        (C(/var/lib/Zemplar5/Zemplar5.xml)).
    type: path
  backup:
    description:
      - Keeps the file as it was before a change beside it, under a name with the time in it (as
        M(ansible.builtin.copy) and C(ini_file) do), and returns that name as I(backup_file).
      - No copy is kept when nothing changed, nor in check mode.
    type: bool
    default: false
    version_added: "1.1.0"
  create:
    description:
      - When C(false), fails with the error C(no-file) if there is no settings file, instead of
        creating it. Removing settings never creates the file.
    type: bool
    default: true
    version_added: "1.1.0"
  executable:
    description: The C(trevona-settings) program to run.
    type: str
    default: trevona-settings
notes:
  - Writing the companion's file needs its owner's rights (C(become)).
  - A loop over single settings starts the tool and saves the file once per item; I(settings) does
    it once for all of them.
"""

EXAMPLES = r"""
- name: Point Zemplar 5 at the proxy
  trevona.tweaker.trevona_setting:
    family: Network
    name: ProxyHost
    value: proxy.example
  become: true

- name: Proxy and port in one write, keeping the previous file
  trevona.tweaker.trevona_setting:
    settings:
      Network:
        ProxyHost: proxy.example
        ProxyPort: 3128
    backup: true
  become: true

- name: No obsolete settings, and no file made for that
  trevona.tweaker.trevona_setting:
    settings:
      Network:
        Obsolete:
        OldProxy:
    state: absent
  become: true

- name: Only where the companion has written its file
  trevona.tweaker.trevona_setting:
    family: Display
    name: Theme
    value: dark
    create: false
  become: true
"""

RETURN = r"""
changed:
  description: Whether the file changed (in check mode, whether it would).
  type: bool
  returned: always
value:
  description: The setting's value afterwards; null when it is not there.
  type: str
  returned: success, with I(family) and I(name)
settings:
  description: >-
    The settings as given, each value as the text written (null with I(state=absent)).
  type: dict
  returned: success, with I(settings)
  sample: {"Network": {"ProxyHost": "proxy.example", "ProxyPort": "3128"}}
backup_file:
  description: The copy of the file as it was before the change.
  type: str
  returned: changed and I(backup=true), outside check mode
  sample: /var/lib/Zemplar5/Zemplar5.xml.2402.2027-01-05@04:10:12~
rc:
  description: The exit status of the C(trevona-settings) run that failed.
  type: int
  returned: failure
  sample: 2
diff:
  description: What changed, as described under I(diff_mode) above.
  type: dict
  returned: when diff mode is on
msg:
  description: What trevona-settings said when it failed.
  type: str
  returned: failure
error:
  description: >-
    The kind of failure, as trevona-settings --json names it: C(no-file), C(unreadable),
    C(not-writable), C(invalid-name), C(invalid-value), C(locked), C(changed-meanwhile),
    C(usage) or C(failed).
  type: str
  returned: failure
"""

import json
import os

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.six import integer_types, string_types

# The file trevona-settings works on when it is given no --file, on every system but macOS.
DEFAULT_PATH = "/var/lib/Zemplar5/Zemplar5.xml"


def run(module, arguments, data=None):
    """Runs trevona-settings; returns (exit status, standard output, standard error)."""
    command = [module.params["executable"]]
    if module.params["path"]:
        command += ["--file", module.params["path"]]
    # Names and values reach the tool as they stand: no ~ or $VARIABLE is expanded in them.
    return module.run_command(command + arguments, data=data, binary_data=True,
                              encoding="utf-8", errors="strict", expand_user_and_vars=False)


def error_of(err):
    """The code and message of the JSON error trevona-settings --json printed, or (None, text)."""
    text = err.strip()
    try:
        error = json.loads(text.splitlines()[-1])
        return error["error"], error["message"]
    except (ValueError, KeyError, IndexError, TypeError):
        return None, text


def fail(module, status, err, what):
    code, message = error_of(err)
    message = message or "trevona-settings %s exited with status %d" % (what, status)
    prefix = "trevona-settings: "
    if message.startswith(prefix):
        message = message[len(prefix):]
    module.fail_json(msg=message, rc=status, error=code)


def changed_of(out):
    """Whether the tool's run changed the file, from the JSON line it printed last."""
    return json.loads(out.strip().splitlines()[-1])["changed"]


def current_value(module):
    """The setting's value now: a text, or None when neither it nor the file is there."""
    family, name = module.params["family"], module.params["name"]
    status, out, err = run(module, ["get", "--json", "--", family, name])
    if status == 0:
        return json.loads(out)
    if status == 1:
        return None
    if status == 2 and error_of(err)[0] == "no-file":
        return None
    fail(module, status, err, "get")
    return None


def line(module, value):
    if value is None:
        return ""
    text = value.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r")
    return "%s.%s=%s\n" % (module.params["family"], module.params["name"], text)


def unset(module, operands, dry):
    """Removes the settings named by operands (family, name, ...) in one run; (status, out, err).
    Nothing to remove, from the file or for want of one, is no change."""
    status, out, err = run(module, ["unset", "--json"] + dry + ["--"] + operands)
    if status not in (0, 1) or (status == 1 and not out.strip()):
        if status == 2 and error_of(err)[0] == "no-file":
            return 1, '{"changed":false}', err
        fail(module, status, err, "unset")
    return status, out, err


def one_setting(module, dry):
    """The single-setting form: the result."""
    family, name = module.params["family"], module.params["name"]
    present = module.params["state"] == "present"
    wanted = module.params["value"] if present else None
    before = current_value(module)
    if present:
        # The value goes through standard input, byte for byte, whatever its length; an empty
        # one as an argument, since no input is given then.
        if wanted:
            status, out, err = run(module,
                                   ["set", "--json"] + dry + ["--value-from", "-", "--", family, name],
                                   data=wanted.encode("utf-8"))
        else:
            status, out, err = run(module, ["set", "--json"] + dry + ["--", family, name, ""])
        if status != 0:
            fail(module, status, err, "set")
    else:
        status, out, err = unset(module, [family, name], dry)
    changed = changed_of(out)
    result = dict(changed=changed, value=wanted)
    if module._diff:
        where = module.params["path"] or "the settings file"
        result["diff"] = dict(before=line(module, before), after=line(module, wanted if changed else before),
                              before_header=where, after_header=where)
    return result


def as_text(module, family, name, value):
    if isinstance(value, string_types):
        return value
    # Numbers as YAML wrote them; a boolean or null has no one spelling, so it is refused.
    if isinstance(value, (integer_types, float)) and not isinstance(value, bool):
        return str(value)
    module.fail_json(msg="The value of %s.%s is not a text (quote it): %r" % (family, name, value),
                     error="invalid-value")
    return None


def many_settings(module, dry):
    """The mapping form, in one run of the tool: the result."""
    present = module.params["state"] == "present"
    given = {}
    for family, names in module.params["settings"].items():
        if not isinstance(names, dict):
            module.fail_json(msg="settings.%s is not a mapping of names to values" % family,
                             error="usage")
        given[family] = dict((name, as_text(module, family, name, value) if present else None)
                             for name, value in names.items())
    diff = ["--diff"] if module._diff else []
    if present:
        listing = [dict(family=family, name=name, value=value)
                   for family, names in given.items() for name, value in names.items()]
        status, out, err = run(module, ["import", "--json"] + dry + diff + ["-"],
                               data=json.dumps(listing).encode("utf-8"))
        if status != 0:
            fail(module, status, err, "import")
    else:
        operands = [part for family, names in given.items() for name in names
                    for part in (family, name)]
        if not operands:
            return dict(changed=False, settings=given)
        status, out, err = unset(module, operands, dry)
    result = dict(changed=changed_of(out), settings=given)
    if module._diff:
        # The tool's unified diff comes before its JSON line.
        result["diff"] = dict(prepared="\n".join(out.rstrip("\n").splitlines()[:-1]))
    return result


def main():
    module = AnsibleModule(
        argument_spec=dict(
            family=dict(type="str"),
            name=dict(type="str"),
            value=dict(type="str"),
            settings=dict(type="dict"),
            state=dict(type="str", choices=["present", "absent"], default="present"),
            path=dict(type="path"),
            backup=dict(type="bool", default=False),
            create=dict(type="bool", default=True),
            executable=dict(type="str", default="trevona-settings"),
        ),
        required_one_of=[("settings", "family")],
        required_together=[("family", "name")],
        mutually_exclusive=[("settings", "family"), ("settings", "name"), ("settings", "value")],
        required_if=[("state", "present", ["value", "settings"], True)],
        supports_check_mode=True,
    )
    path = module.params["path"] or DEFAULT_PATH
    if not module.params["create"] and not os.path.exists(path):
        module.fail_json(msg="There is no settings file at %s." % path, error="no-file")

    # In check mode the tool decides as the real run would, and writes nothing.
    dry = ["--dry-run"] if module.check_mode else []
    # The copy is made before the tool saves, and dropped when the save changed nothing.
    backup_file = None
    if module.params["backup"] and not module.check_mode and os.path.exists(path):
        backup_file = module.backup_local(path)
    try:
        if module.params["settings"] is not None:
            result = many_settings(module, dry)
        else:
            result = one_setting(module, dry)
    except BaseException:
        # A failure (fail_json ends in SystemExit) left the file as it was.
        if backup_file:
            os.remove(backup_file)
        raise
    if backup_file:
        if result["changed"]:
            result["backup_file"] = backup_file
        else:
            os.remove(backup_file)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
