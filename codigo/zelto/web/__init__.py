"""The panel's web server."""
