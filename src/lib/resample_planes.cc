// Placeholder: this area's code has not landed yet.
