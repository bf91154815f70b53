// widgets live here
