"""Zelto's local panel."""
