// The graphics plug-in's modules are added beside this file.
