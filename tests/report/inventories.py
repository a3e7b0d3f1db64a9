"""Inventories for the report tests: taken by harvestor from a printer description file or from a
CUPS server, or written by hand in the inventory's XML form."""

import os
import subprocess
from xml.sax.saxutils import escape

NAMESPACE = 'xmlns:dt="urn:schemas-microsoft-com:datatypes"'


def harvest(harvestor, folder, fixture=None, cups_socket=None):
    """Runs harvestor in `folder` (simulated spooler with `fixture`, else the CUPS server at
    `cups_socket`) and returns the path of the inventory it wrote."""
    os.makedirs(folder, exist_ok=True)
    environment = dict(os.environ, HARVESTOR_FIXTURE=fixture or "")
    if cups_socket:
        # The server's queues only: no lpoptions of the user running the tests.
        environment.update(CUPS_SERVER=cups_socket, HOME=folder, CUPS_SERVERROOT=folder)
    result = subprocess.run([harvestor], cwd=folder, env=environment, capture_output=True, text=True)
    path = os.path.join(folder, "nuvprintersdata.xml")
    if result.returncode != 0 or not os.path.exists(path):
        raise RuntimeError(f"harvestor failed ({result.returncode}) in {folder}:\n{result.stdout[-2000:]}"
                           f"{result.stderr[-2000:]}")
    return path


def element(name, value=None, kind="string", children=None):
    """One element of the XML form: a typed value, or a set of `children` (element texts)."""
    if children is not None:
        return f"<{name}>{''.join(children)}</{name}>"
    return f'<{name} dt:dt="{kind}">{escape(str(value))}</{name}>'


def document(printers, root="PrintersInfo"):
    """An inventory document around `printers` (the texts of their record elements), or without
    a Printers element when `printers` is None."""
    body = "" if printers is None else f"<Printers>{''.join(printers)}</Printers>"
    return f"<{root} {NAMESPACE}>{body}</{root}>"


def write_utf16(path, text):
    with open(path, "wb") as stream:
        stream.write(text.encode("utf-16-le"))
    return path
