// zembar: word-frequency lists from a text file of tweets.
int main() { return 0; }
