AudioEngine:set_backend("None (Dummy)", "", "")
print("WARM")
