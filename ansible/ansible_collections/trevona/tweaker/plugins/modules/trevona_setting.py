#!/usr/bin/python
# SPDX-License-Identifier: MIT
"""Ansible module: one setting of the Zemplar 5 settings file, through trevona-settings."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: trevona_setting
short_description: Sets or removes one setting of the Zemplar 5 settings file
description:
  - Sets a setting to a value, or removes it, with C(trevona-settings) on the managed host, which
    saves the file safely and merges what another program wrote meanwhile.
  - Reports a change only when the file changed. Check mode writes nothing; diff mode shows the
    setting's value before and after.
version_added: "1.0.0"
author: The Trevona Settings Tweaker developers
options:
  family:
    description: The setting's family. Matched as the tool matches it (ASCII letter case aside).
    type: str
    required: true
  name:
    description: The setting's name within its family.
    type: str
    required: true
  value:
    description:
      - The value, byte for byte. Required when O(state=present).
    type: str
  state:
    description:
      - V(present) sets the value; V(absent) removes the setting (a setting that is not there is
        no change, and no failure).
    type: str
    choices: [present, absent]
    default: present
  path:
    description:
      - The settings file to work on; by default the companion's own
        (C(/var/lib/Zemplar5/Zemplar5.xml)).
    type: path
  executable:
    description: The C(trevona-settings) program to run.
    type: str
    default: trevona-settings
notes:
  - Supports check mode and diff mode.
  - Writing the companion's file needs its owner's rights (C(become)).
"""

EXAMPLES = r"""
- name: Point Zemplar 5 at the proxy
  trevona.tweaker.trevona_setting:
    family: Network
    name: ProxyHost
    value: proxy.example
  become: true

- name: No obsolete setting
  trevona.tweaker.trevona_setting:
    family: Network
    name: Obsolete
    state: absent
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
  returned: success
diff:
  description: The value before and after, as C(Family.Name=value) lines.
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

from ansible.module_utils.basic import AnsibleModule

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


def main():
    module = AnsibleModule(
        argument_spec=dict(
            family=dict(type="str", required=True),
            name=dict(type="str", required=True),
            value=dict(type="str"),
            state=dict(type="str", choices=["present", "absent"], default="present"),
            path=dict(type="path"),
            executable=dict(type="str", default="trevona-settings"),
        ),
        required_if=[("state", "present", ["value"])],
        supports_check_mode=True,
    )
    family, name = module.params["family"], module.params["name"]
    present = module.params["state"] == "present"
    wanted = module.params["value"] if present else None
    before = current_value(module)

    # In check mode the tool decides as the real run would, and writes nothing.
    dry = ["--dry-run"] if module.check_mode else []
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
        changed = json.loads(out.strip().splitlines()[-1])["changed"]
    else:
        status, out, err = run(module, ["unset", "--json"] + dry + ["--", family, name])
        if status not in (0, 1) or (status == 1 and not out.strip()):
            if status == 2 and error_of(err)[0] == "no-file":
                status, out = 1, '{"changed":false}'
            else:
                fail(module, status, err, "unset")
        changed = json.loads(out.strip().splitlines()[-1])["changed"]

    result = dict(changed=changed, value=wanted)
    if module._diff:
        where = module.params["path"] or "the settings file"
        result["diff"] = dict(before=line(module, before), after=line(module, wanted if changed else before),
                              before_header=where, after_header=where)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
