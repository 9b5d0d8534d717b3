"""vouchkit: makes signed images, envelopes and key records for libvouch's
tests with Python and the openssl command only, never with libvouch itself."""
