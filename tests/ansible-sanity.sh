#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# ansible-test sanity on the collection, offline: the tests that need Python packages run in
# virtual environments ansible-test would fill from PyPI; here each is made over Debian's own
# packages (python3-voluptuous, pycodestyle, yamllint, python3-jinja2, python3-yaml), with the
# mark that tells ansible-test it is ready. pylint, import and pslint are left out (Debian's
# pylint is not the one ansible-test's rules are written for; import needs pip; pslint pwsh).
# Usage: ansible-sanity.sh [ANSIBLE-TEST OPTIONS]
set -euo pipefail
cd "$(dirname "$0")/../ansible/ansible_collections/trevona/tweaker"
python=/usr/bin/python3
version=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
export ANSIBLE_NOCOLOR=1
sanity() { ansible-test sanity --python "$version" --python-interpreter "$python" "$@"; }

# Where ansible-test wants each environment, from its own complaint that it has no pip.
for test in ansible-doc pep8 runtime-metadata validate-modules yamllint; do
    if ! out=$(sanity --test "$test" 2>&1); then
        venv=$(sed -n 's|.* at "\(.*\)/bin/python" does not have pip available.*|\1|p' <<<"$out")
        if [ -z "$venv" ]; then
            printf '%s\n' "$out"
            exit 1
        fi
        rm -rf "$venv"
        "$python" -m venv --system-site-packages --without-pip "$venv"
        echo '[]' >"$venv/meta.install.json"
        "$python" -c 'import json, yaml; print(json.dumps(dict(yaml=True, cloader=hasattr(yaml, "CLoader"))))' \
            >"$venv/meta.yaml.json"
        touch "$venv/marker.txt"
    fi
done
sanity --skip-test pylint --skip-test import --skip-test pslint "$@"
