#!/bin/bash
# The build's and the tests' packages: packaging/install_needs.sh test.
exec bash "$(dirname "$0")/../packaging/install_needs.sh" test
