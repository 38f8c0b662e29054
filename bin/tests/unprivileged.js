'use strict';

// Devices are written from a child that lacks root's rights when the tests run as root: a fault
// that removed a device, or renamed a file over it, would do it for the whole machine. That
// child must be able to read the files it runs; where the tree lies in a folder only root may
// enter (a clone in /root, a private temporary folder), the child runs as the tests do.

const { spawnSync } = require('node:child_process');

const NOBODY = { uid: 65534, gid: 65534 };

function unprivileged(...files) {
  if (process.getuid?.() !== 0) return {};
  const probe = spawnSync(process.execPath, ['-e', `for (const f of ${JSON.stringify(files)}) require('node:fs').accessSync(f)`],
    { ...NOBODY, stdio: 'ignore' });
  return probe.status === 0 ? NOBODY : {};
}

module.exports = { unprivileged };
