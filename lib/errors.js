'use strict';

// codedError: an error of the given type whose `code` says what went wrong, as Node's own
// errors carry one.

function codedError(Type, code, message) {
  const error = new Type(message);
  error.code = code;
  return error;
}

module.exports = { codedError };
