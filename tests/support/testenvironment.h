// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Call first in every test's initTestCase: keeps tests away from a user's settings and files.
void prepareTestEnvironment();
